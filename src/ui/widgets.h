#pragma once

// The form widgets every tab builds with.
#include "busy_bar.h"
#include "dialogs.h"
#include "drops.h"
#include "file_picker.h"
#include "form.h"
#include "log_panel.h"
#include "tooltip.h"
