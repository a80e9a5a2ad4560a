// The implicit descriptors of a statement and the roles of the descriptor attributes.
#include "driver/handles/ImplicitDescriptors.h"

#include "driver/handles/CHDescriptor.h"

// Maps the four descriptor attributes to role bits through one table, which both the role look-up
// and the deletion of a statement's own descriptors walk.
const ImplicitDescriptors::Role ImplicitDescriptors::kRoles[4] = {
    {SQL_ATTR_APP_PARAM_DESC, CHDescriptor::kAPD},
    {SQL_ATTR_IMP_PARAM_DESC, CHDescriptor::kIPD},
    {SQL_ATTR_APP_ROW_DESC, CHDescriptor::kARD},
    {SQL_ATTR_IMP_ROW_DESC, CHDescriptor::kIRD},
};

uint32_t ImplicitDescriptors::RoleOf(int32_t attribute) {
    for (const Role& role : kRoles) {
        if (role.fAttribute == attribute)
            return role.fRole;
    }
    return 0;
}

void ImplicitDescriptors::DeleteAll() {
    for (const Role& role : kRoles) {
        CHDescriptor*& implicit = For(role.fAttribute);
        CHDescriptor* descriptor = implicit;
        // The slot is emptied before the delete, so nothing that runs meanwhile finds the dying
        // descriptor here; one no longer live is only forgotten.
        implicit = nullptr;
        if (descriptor != nullptr && CSQLHandle::GetHandleType(descriptor) == eDescriptor)
            delete descriptor;
    }
}
