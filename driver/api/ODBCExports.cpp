// The exported ODBC entry points and the setup entry: each forwards to the driver's own function behind the
// error barrier.
#include "driver/api/EntryBarrier.h"
#include "driver/api/ODBCEntry.h"

/// The version script keeps exactly these symbols; the driver is otherwise built with hidden visibility.
#define ORVANE_EXPORT extern "C" __attribute__((visibility("default")))

// Each export declared before its definition: the driver manager's headers do not declare every one of them.
#define ODBC_ENTRY(type, name, parameters, arguments, handle, needData) ORVANE_EXPORT type SQL_API name parameters;
#define ODBC_SETUP_ENTRY(type, name, parameters, arguments) ORVANE_EXPORT type INSTAPI name parameters;
#include "driver/api/ODBCEntryList.h"
#undef ODBC_SETUP_ENTRY
#undef ODBC_ENTRY

#define ODBC_ENTRY(type, name, parameters, arguments, handle, needData)                                                \
    ORVANE_EXPORT type SQL_API name parameters {                                                                       \
        return EntryBarrier::Run(handle, [&] { return ODBCEntry::name arguments; });                                   \
    }
#define ODBC_SETUP_ENTRY(type, name, parameters, arguments)                                                            \
    ORVANE_EXPORT type INSTAPI name parameters {                                                                       \
        return EntryBarrier::RunSetup([&] { return ODBCEntry::name arguments; });                                      \
    }
#include "driver/api/ODBCEntryList.h"
#undef ODBC_SETUP_ENTRY
#undef ODBC_ENTRY
