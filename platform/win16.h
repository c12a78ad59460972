// The platform API: everything the saver module may call.
#pragma once

#include "platform/types.h"
#include "platform/user/user.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/module.h"
