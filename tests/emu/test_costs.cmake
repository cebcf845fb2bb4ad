# Read by CTest with the emulator's tests (TEST_INCLUDE_FILES): the longest
# of them, each one run of the image for a minute or less under the
# sanitizers, which CTest starts first so that none is left to start last.
# COST is CTest's measure for the order (seconds); once CTest has run the
# tests, its own measurements take the place of these figures.
set(vibrane_long_emulator_tests
    "Image/Transcript.SameConsoleBytesAsVibraneSim/recording  # GetParam() = recording" 70
    "Image.NormalRunStartUpConsoleProfileAndTranscript" 66
    "Image/Transcript.SameConsoleBytesAsVibraneSim/signal_and_seed  # GetParam() = signal_and_seed" 60
    "Image/FastForward.ChangesNeitherOutputNorCycles/normal  # GetParam() = normal" 46
    "Image/FastForward.ChangesNeitherOutputNorCycles/tick_wait  # GetParam() = tick_wait" 45
    "Image/FastForward.ChangesNeitherOutputNorCycles/timed_fault  # GetParam() = timed_fault" 15
    "OneClock.SimKeepsTheEmulatorsTimeAndTheFiguresMatchTheImage" 13)
list(LENGTH vibrane_long_emulator_tests n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET vibrane_long_emulator_tests ${i} test)
  list(GET vibrane_long_emulator_tests ${j} cost)
  set_tests_properties("${test}" PROPERTIES COST ${cost})
endforeach()
