#pragma once

// Heap blocks this program holds now, counted by its own operator new and
// delete: flat over a run when nothing on the message path allocates.
[[nodiscard]] long live_allocations();
