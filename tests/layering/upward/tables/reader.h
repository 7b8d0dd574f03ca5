#pragma once
// Middle layer of the layering check's fixture: its second include reaches
// up into setup, which the check must report.
#include "frame/base.h"
#include "setup/ctlline.h"
