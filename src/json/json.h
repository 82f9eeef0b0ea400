#pragma once
// JSON forms of the core's records: values, text reading, compact writing.

#include "json/format.h"
#include "json/record.h"
#include "json/result.h"
#include "json/text_reader.h"
