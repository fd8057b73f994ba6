#include "PageTestUtil.h"
