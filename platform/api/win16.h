// The platform API: everything the saver module may call.
#pragma once

#include "win16/types.h"
#include "win16/user.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/module.h"
