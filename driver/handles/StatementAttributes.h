// The statement's attributes: the table of its slots, and the slots that a fetch and the descriptor look-ups read,
// found once when the table is made.
#pragma once

#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CSQLHandle.h"

#include <array>
#include <cstdint>

/// The attribute slots of a statement with their defaults. The pointers below point into the table; they are
/// found by Init and stay valid while the object lives (the table never moves).
struct StatementAttributes {
    /// The private attribute by which the driver binds every result column itself.
    static constexpr int32_t kDynamicBindAttribute = CHDescriptor::kDynamicBindAttribute;

    StatementAttributes() = default;
    StatementAttributes(const StatementAttributes&) = delete;
    StatementAttributes& operator=(const StatementAttributes&) = delete;

    /// Gives every slot its default and finds the slots kept below.
    void Init();
    /// The slot of the attribute, or null.
    AttributeValue* Find(int32_t identifier);
    /// The slot of a descriptor attribute (SQL_ATTR_APP_ROW_DESC ... SQL_ATTR_IMP_PARAM_DESC), or null for any other.
    AttributeValue* DescriptorSlot(int32_t attribute) const {
        return IsDescriptorAttribute(attribute) ? fDescriptorSlots[size_t(attribute - SQL_ATTR_APP_ROW_DESC)] : nullptr;
    }
    static bool IsDescriptorAttribute(int32_t identifier) {
        return identifier >= SQL_ATTR_APP_ROW_DESC && identifier <= SQL_ATTR_IMP_PARAM_DESC;
    }

    std::array<AttributeEntry, 35> fEntries = {};
    // The slots a fetch reads.
    AttributeValue* fRowNumber = nullptr;
    AttributeValue* fRowArraySize = nullptr;
    AttributeValue* fRowBindType = nullptr;
    AttributeValue* fRowBindOffset = nullptr;
    AttributeValue* fRowStatus = nullptr;
    AttributeValue* fRowsFetchedPtr = nullptr;
    AttributeValue* fFetchBookmark = nullptr;
    AttributeValue* fMaxRows = nullptr;
    AttributeValue* fDynamicBind = nullptr;
    /// The slots of SQL_ATTR_APP_ROW_DESC ... SQL_ATTR_IMP_PARAM_DESC, in that order.
    std::array<AttributeValue*, 4> fDescriptorSlots = {};
};
