// Fails one chosen allocation of a test binary's own code (alloc_fault.cpp says how): the walks set
// a number N and the N-th malloc, calloc, realloc or operator new from then on gives nothing. It also
// keeps count of the blocks and bytes that code holds, for the long runs.
#pragma once

// From now on count allocations, and let the n-th one (1 = the next) fail; 0 only counts.
void alloc_fault_arm(long n);
// Stops counting and failing.
void alloc_fault_disarm();
// Allocations counted since the last arm.
long alloc_fault_count();
// True when the armed allocation has failed.
bool alloc_fault_fired();
// Blocks and bytes (as the allocator sized them) allocated and not yet freed by our own code.
long alloc_live_blocks();
long alloc_live_bytes();
