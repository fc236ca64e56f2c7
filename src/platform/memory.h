#pragma once

// Makes every large block the program frees go straight back to the system.
//
// Images of different sizes, decoded one after another, otherwise leave the C library's heap
// holding tens of megabytes of freed holes, so that the peak memory of a run grows with the
// mix of sizes in the folder rather than staying that of its largest image. The price is that
// each image's buffers are mapped afresh.
void return_large_blocks_on_free();
