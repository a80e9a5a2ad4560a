// The four implicit descriptors of a statement (application and implementation, of the parameters and of the rows),
// and the roles that the descriptor attributes give a descriptor.
#pragma once

#include "driver/ODBCHeaders.h"

#include <cstdint>

class CHDescriptor;

/// The implicit descriptors a statement made for itself: each serves while no descriptor of the application takes its
/// attribute's place, and lives as long as the statement knows it.
struct ImplicitDescriptors {
    /// A descriptor attribute with the role bit (CHDescriptor::kAPD ...) it gives its descriptor.
    struct Role {
        int32_t fAttribute;
        uint32_t fRole;
    };
    /// The descriptor attributes in the order in which a descriptor's role is looked up: APD, IPD, ARD, IRD.
    static const Role kRoles[4];
    /// The role bit of a descriptor attribute; 0 for any other attribute.
    static uint32_t RoleOf(int32_t attribute);

    /// The implicit descriptor of a descriptor attribute's role. Inline: every fetch looks the row descriptors up.
    CHDescriptor*& For(int32_t attribute) {
        switch (attribute) {
        case SQL_ATTR_APP_PARAM_DESC:
            return fAPD;
        case SQL_ATTR_IMP_PARAM_DESC:
            return fIPD;
        case SQL_ATTR_APP_ROW_DESC:
            return fARD;
        default:
            return fIRD;
        }
    }
    /// Deletes the implicit descriptors that are still live, and forgets all four.
    void DeleteAll();

    CHDescriptor* fAPD = nullptr;
    CHDescriptor* fIPD = nullptr;
    CHDescriptor* fARD = nullptr;
    CHDescriptor* fIRD = nullptr;
};
