/*
 * Builds the window's icon from two compiled-in resource pictures, 48 and 256 pixels.
 */
#include "ProgramIcon.h"

QIcon ProgramIcon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/zconfig-48.png"), QSize(48, 48));
    icon.addFile(QStringLiteral(":/icons/zconfig-256.png"), QSize(256, 256));
    return icon;
}
