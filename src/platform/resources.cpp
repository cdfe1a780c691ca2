// The program's resources by name, for LoadAcceleratorsA and LoadIconA. Kept apart from the core so
// that only programs which load resources need the program's resource list at link time.
#include <strings.h>

#include <cstdint>

#include "platform/backend.h"
#include "platform/resource_script.h"
#include "platform/win32.h"

// The entry of kind named name; names compare without regard to case, and a numeric identifier
// names nothing here.
static const resource_entry* find_resource(LPCSTR name, resource_kind kind) {
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
    for (const resource_entry* entry = program_resources; entry->name; entry++)
        if (entry->kind == kind && strcasecmp(name, entry->name) == 0) return entry;
    return nullptr;
}

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    const resource_entry* entry = find_resource(name, RESOURCE_ACCELERATORS);
    return entry ? core_accelerator_table(entry->accelerators, entry->count) : nullptr;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
    const resource_entry* entry = find_resource(name, RESOURCE_ICON);
    return entry ? core_icon(entry->palette, entry->pixels, entry->size) : nullptr;
}
