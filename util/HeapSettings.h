#pragma once

// Process start-up: large blocks (from 128 KiB) always get pages of their own from the
// system, released when freed. The C library otherwise raises that bound after the first
// large block is freed, and then a growing large block (the text and the line tables of a
// large results pane) is copied at every step instead of being moved by its pages.
void UseOwnPagesForLargeBlocks();
