/*
 * Checks that quill::SysParams stays exactly 292 bytes in size.
 */
#include <gtest/gtest.h>
#include "core/shell/sys_params.h"
TEST(Smoke, RecordSize) { EXPECT_EQ(sizeof(quill::SysParams), 292u); }
