#pragma once

// Hands the pages of freed heap memory back to the system. A load that went through hundreds of
// megabytes of short-lived chunks calls it once done: the C library keeps freed memory of other
// threads' heaps otherwise, and the program stays that much larger. Any thread; takes a few ms.
void releaseFreedMemory();
