# Compiles go through ccache when it is installed, so that a clone of a commit
# this machine has built before (CI's clone of what a developer tested, a
# newcomer's first scripts/run after scripts/test) compiles little. The
# settings travel in the launcher, not in a script's environment: every build
# of the tree, by any script or by hand, shares them.
#  - CCACHE_BASEDIR: paths below the source folder are taken relative to it,
#    so another clone's compiles hit;
#  - CCACHE_NOHASHDIR: the folder a compile runs in is not part of its key;
#  - CCACHE_SLOPPINESS: the test programs' precompiled header is taken as it
#    is (ccache caches what uses one only when told to).
option(STV_CCACHE "Compile through ccache when it is installed" ON)
find_program(STV_CCACHE_PROGRAM ccache)
if(STV_CCACHE AND STV_CCACHE_PROGRAM)
  set(stv_ccache_launcher env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${STV_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${stv_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${stv_ccache_launcher})
endif()
