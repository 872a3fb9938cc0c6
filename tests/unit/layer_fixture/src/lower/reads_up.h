#pragma once

#include "lower/plain.h"
#include "upper/uses_lower.h"
