/*
 * Out-of-line close functions of the image-list and task-memory traits, beside their system
 * headers.
 */
#include "handle.h"

#include <commctrl.h>
#include <objbase.h>

namespace quill {

void handle_traits::ImageList::close(Type h) noexcept { ImageList_Destroy(h); }
void handle_traits::TaskMemory::close(Type h) noexcept { CoTaskMemFree(h); }

}  // namespace quill
