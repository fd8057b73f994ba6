/*
 * The build's version text, or empty without ZC_VERSION_TEXT.
 */
#include "Version.h"

QString GetFileVersionText() {
#ifdef ZC_VERSION_TEXT
    return QStringLiteral(ZC_VERSION_TEXT);
#else
    return QString();
#endif
}
