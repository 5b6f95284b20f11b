#pragma once
// Every file-system service at once, for the code that uses most of them.

#include "platform/code_page.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/replace.h"
