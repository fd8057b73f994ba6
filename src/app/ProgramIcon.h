// The program's icon, compiled in from the pictures the install puts into the
// desktop's icon theme, so the window shows it wherever the program runs.
#pragma once

#include <QIcon>

// Holds the 48 and 256 pixel pictures.
QIcon ProgramIcon();
