// The program's four-part version, major.minor.release.build.
#pragma once

#include <QString>

// Empty when the build carries no version.
QString GetFileVersionText();
