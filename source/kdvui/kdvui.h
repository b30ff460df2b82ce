#pragma once

// The whole panel kit in one include.
#include "Palette.h"
#include "Fonts.h"
#include "Faceplate.h"
#include "Look.h"
#include "Knob.h"
#include "Switch.h"
#include "VuMeter.h"
#include "PresetDisplay.h"
