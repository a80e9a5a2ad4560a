// The statement's attributes: their defaults, and the slots found once.
#include "driver/handles/StatementAttributes.h"

// Fills the statement's attribute table with defaults and then keeps direct pointers to the slots
// that a fetch or a descriptor look-up reads, so those paths need no search. Init has to run
// before the kept pointers are used: until then they are null. Any other attribute is reached
// through Find, which searches the same table, so a value set through either way is seen by both.
void StatementAttributes::Init() {
    // Every statement attribute is an SQLULEN or a pointer.
    fEntries = {{
        {SQL_ATTR_CURSOR_SENSITIVITY, CSQLHandle::ATTR_INIT_LEN(SQL_UNSPECIFIED)},
        {SQL_ATTR_CURSOR_SCROLLABLE, CSQLHandle::ATTR_INIT_LEN(SQL_NONSCROLLABLE)},
        {SQL_ATTR_MAX_ROWS, CSQLHandle::ATTR_INIT_LEN(0)},
        {SQL_ATTR_NOSCAN, CSQLHandle::ATTR_INIT_LEN(SQL_NOSCAN_OFF)},
        {SQL_ATTR_MAX_LENGTH, CSQLHandle::ATTR_INIT_LEN(0)},
        {SQL_ATTR_ASYNC_ENABLE, CSQLHandle::ATTR_INIT_LEN(SQL_ASYNC_ENABLE_OFF)},
        {SQL_ATTR_ROW_BIND_TYPE, CSQLHandle::ATTR_INIT_LEN(SQL_BIND_BY_COLUMN)},
        {SQL_ATTR_CURSOR_TYPE, CSQLHandle::ATTR_INIT_LEN(SQL_CURSOR_FORWARD_ONLY)},
        {SQL_ATTR_CONCURRENCY, CSQLHandle::ATTR_INIT_LEN(SQL_CONCUR_READ_ONLY)},
        {SQL_ATTR_KEYSET_SIZE, CSQLHandle::ATTR_INIT_LEN(0)},
        {SQL_ATTR_SIMULATE_CURSOR, CSQLHandle::ATTR_INIT_LEN(0)},
        {SQL_ATTR_RETRIEVE_DATA, CSQLHandle::ATTR_INIT_LEN(SQL_RD_ON)},
        {SQL_ATTR_USE_BOOKMARKS, CSQLHandle::ATTR_INIT_LEN(SQL_UB_OFF)},
        {SQL_ATTR_ROW_NUMBER, CSQLHandle::ATTR_INIT_LEN(0)},
        {SQL_ATTR_ENABLE_AUTO_IPD, CSQLHandle::ATTR_INIT_LEN(SQL_FALSE)},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAM_BIND_TYPE, CSQLHandle::ATTR_INIT_LEN(SQL_PARAM_BIND_BY_COLUMN)},
        {SQL_ATTR_PARAM_OPERATION_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAM_STATUS_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAMSET_SIZE, CSQLHandle::ATTR_INIT_LEN(1)},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_ROW_OPERATION_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_ROW_STATUS_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_ROWS_FETCHED_PTR, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_ROW_ARRAY_SIZE, CSQLHandle::ATTR_INIT_LEN(1)},
        {kDynamicBindAttribute, CSQLHandle::ATTR_INIT_LEN(0)},
        {1227, CSQLHandle::ATTR_INIT_LEN(0)},
        {1228, CSQLHandle::ATTR_INIT_LEN(0)},
        {SQL_ATTR_APP_ROW_DESC, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_APP_PARAM_DESC, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_IMP_ROW_DESC, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_IMP_PARAM_DESC, CSQLHandle::ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_METADATA_ID, CSQLHandle::ATTR_INIT_LEN(SQL_TRUE)},
    }};
    // The searches come after the table is filled, since they match on the identifiers just
    // stored. An attribute dropped from the table would leave its pointer here null. A second Init
    // puts the defaults back in place, and pointers taken earlier still point at the same slots.
    fRowNumber = Find(SQL_ATTR_ROW_NUMBER);
    fRowArraySize = Find(SQL_ATTR_ROW_ARRAY_SIZE);
    fRowBindType = Find(SQL_ATTR_ROW_BIND_TYPE);
    fRowBindOffset = Find(SQL_ATTR_ROW_BIND_OFFSET_PTR);
    fRowStatus = Find(SQL_ATTR_ROW_STATUS_PTR);
    fRowsFetchedPtr = Find(SQL_ATTR_ROWS_FETCHED_PTR);
    fFetchBookmark = Find(SQL_ATTR_FETCH_BOOKMARK_PTR);
    fMaxRows = Find(SQL_ATTR_MAX_ROWS);
    fDynamicBind = Find(kDynamicBindAttribute);
    // The four descriptor attributes have consecutive identifiers, 10010 to 10013, so the distance
    // from the first is the index: SQL_ATTR_IMP_ROW_DESC, 10012, goes to index 2. DescriptorSlot
    // subtracts the same base, so both must change together.
    for (int32_t attribute = SQL_ATTR_APP_ROW_DESC; attribute <= SQL_ATTR_IMP_PARAM_DESC; ++attribute)
        fDescriptorSlots[size_t(attribute - SQL_ATTR_APP_ROW_DESC)] = Find(attribute);
}

AttributeValue* StatementAttributes::Find(int32_t identifier) {
    // The search covers the whole array, so its declared size has to match the number of entries
    // that Init lists.
    return FindAttributeEntry(fEntries.data(), fEntries.size(), identifier);
}
