#pragma once

#include "lower/plain.h"
