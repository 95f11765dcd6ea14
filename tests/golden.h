// The help text as the program must print it, from tests/help.txt.
#pragma once

extern const char help_golden[];
