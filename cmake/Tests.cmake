# Two tiers of tests, by label: `ctest -L quick` runs the behaviour tests, in
# about a minute, while working; `ctest -L slow` the rest: the packaging
# tests (builds and packages of their own), the cross-build tests and the
# sweeps over every truncation, bit flip or thread count of whole fonts.
# scripts/test and CI run both.
include(GoogleTest)

# The sweeps among the GoogleTest tests, as a GoogleTest filter.
set(TARVEN_SLOW_TESTS
  "KitPrograms.Survive*:BadInput.EverySingleBitFlip*:BadInput.BitFlipsOfTheExampleFonts:Fonts/KitJobs.*")

# The tests of the GoogleTest program `target`, as gtest_discover_tests finds
# them, each labelled quick, or slow where TARVEN_SLOW_TESTS names it.
# TIMEOUT: the seconds each may take; EXCLUDE: a GoogleTest filter of tests
# not to register at all.
function(tarven_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;EXCLUDE" "")
  set(quick "-${TARVEN_SLOW_TESTS}")
  set(slow "${TARVEN_SLOW_TESTS}")
  if(arg_EXCLUDE)
    string(APPEND quick ":${arg_EXCLUDE}")
    string(APPEND slow "-${arg_EXCLUDE}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${quick}"
    PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS quick)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${slow}"
    PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS slow)
endfunction()
