#pragma once
// Marks what the runtime library exports; everything else in it is hidden.
#define KORVEL_API __attribute__((visibility("default")))
