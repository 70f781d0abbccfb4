#pragma once

// The owning holder of a described structure lives with the descriptions, which know it as a field
// type of its own.

#include "ozu/meta/anydescrptr_holder.h"
