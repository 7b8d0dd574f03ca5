#pragma once
// Top layer of the layering check's fixture: may include both folders below.
#include "frame/base.h"
#include "tables/reader.h"
