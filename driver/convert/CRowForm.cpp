// The stream forms of the values that the result cache keeps as the bytes the server sent.
#include "driver/convert/CRowForm.h"

ERowForm RowFormOf(Eodbc3Type sqlType) {
    switch (sqlType) {
    case eODBC_SMALLINT:
        return ERowForm::eWord;
    case eODBC_INTEGER:
        return ERowForm::eLong;
    case eODBC_BIGINT:
        return ERowForm::eLong8;
    case eODBC_REAL:
        return ERowForm::eReal;
    case eODBC_TYPE_TIMESTAMP:
    case eODBC_TYPE_DATE:
        return ERowForm::eTime;
    case eODBC_CHAR:
    case eODBC_WCHAR:
        return ERowForm::eText;
    case eODBC_NUMERIC:
    case eODBC_DOUBLE:
        return ERowForm::eDecimal;
    default:
        return ERowForm::eNone;
    }
}
