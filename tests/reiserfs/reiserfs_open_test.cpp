// reiserfs_open_test.cpp --- which volumes Open accepts, and the error for each it refuses
#include <gtest/gtest.h>
