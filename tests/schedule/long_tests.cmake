# Read by CTest once every test is defined (TEST_INCLUDE_FILES of the last
# test directory): the longest tests, which CTest starts first so that none
# of them is left to start last and the run ends with one test going. COST
# is CTest's measure for that order: seconds under the sanitizers on a busy
# machine (only their order counts). Once CTest has run the tests, its own
# measurements take the place of these; a name that no longer exists
# changes nothing but the order.
set(vibrane_long_tests
    # Label early: the Python module, the format check, the firmware image
    # on the emulator.
    python_plot 63
    source_follows_clang_format 7
    python_evaluate 37
    "Image/Transcript.SameConsoleBytesAsVibraneSim/recording  # GetParam() = recording" 25
    "Image/FastForward.ChangesNeitherOutputNorCycles/tick_wait  # GetParam() = tick_wait" 20
    "Image.NormalRunStartUpConsoleProfileAndTranscript" 19
    "Image/FastForward.ChangesNeitherOutputNorCycles/normal  # GetParam() = normal" 16
    "Image/FastForward.ChangesNeitherOutputNorCycles/fault_window  # GetParam() = fault_window" 12
    "Image/Transcript.SameConsoleBytesAsVibraneSim/signal_and_seed  # GetParam() = signal_and_seed" 15
    python_replay 13
    # The others.
    "EvalFan.AgreesWithOrvoReplayAndSeparatesTheOppositeWeights" 17
    "FanRecording.OppositeWeightsScoreBelowTheBalancedRun" 12
    install_prefix_and_examples 7
    "Run.SkippingPollsChangesNothingTheFirmwareSees" 6
    gdb_multiarch_session 5)
list(LENGTH vibrane_long_tests n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET vibrane_long_tests ${i} test)
  list(GET vibrane_long_tests ${j} cost)
  set_tests_properties("${test}" PROPERTIES COST ${cost})
endforeach()
