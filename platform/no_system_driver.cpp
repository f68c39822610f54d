#include "platform/mm_driver.h"

// The layer on its own: only the ports a program makes itself (virtual ports).
void mm_driver::start_system_driver() {}
