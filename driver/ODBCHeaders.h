// The driver manager's ODBC headers; the entry points they declare get default visibility.
#pragma once

// The driver is built with hidden visibility: only the functions declared here (and kept by the
// version script) leave the shared object.
#pragma GCC visibility push(default)
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#pragma GCC visibility pop
