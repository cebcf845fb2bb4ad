# Read by CTest once every test is defined (TEST_INCLUDE_FILES of the last
# test directory): the longest tests, which CTest starts first so that none
# of them is left to start last and the run ends with one test going. COST
# is CTest's measure for that order, in seconds under the sanitizers; once
# CTest has run the tests, its own measurements take the place of these.
# A name that no longer exists changes nothing but the order.
set(vibrane_long_tests
    # Label early: the firmware image on the emulator, the Python module, the
    # format check.
    "Image/Transcript.SameConsoleBytesAsVibraneSim/recording  # GetParam() = recording" 70
    "Image.NormalRunStartUpConsoleProfileAndTranscript" 66
    "Image/Transcript.SameConsoleBytesAsVibraneSim/signal_and_seed  # GetParam() = signal_and_seed" 60
    "Image/FastForward.ChangesNeitherOutputNorCycles/normal  # GetParam() = normal" 46
    "Image/FastForward.ChangesNeitherOutputNorCycles/tick_wait  # GetParam() = tick_wait" 43
    "Image/FastForward.ChangesNeitherOutputNorCycles/timed_fault  # GetParam() = timed_fault" 15
    "OneClock.SimKeepsTheEmulatorsTimeAndTheFiguresMatchTheImage" 13
    python_plot 37
    source_follows_clang_format 30
    python_evaluate 23
    python_replay 11
    # The others.
    "EvalFan.AgreesWithOrvoReplayAndSeparatesTheOppositeWeights" 18
    "Run.SkippingPollsChangesNothingTheFirmwareSees" 16
    "RealData.SameSimilaritiesAsTheReplayOfTheRecordingAsTheBoardSamplesIt" 15
    "Run.HealthyThenUnbalancedTranscript" 12
    "FanRecording.OppositeWeightsScoreBelowTheBalancedRun" 11
    install_prefix_and_examples 9)
list(LENGTH vibrane_long_tests n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET vibrane_long_tests ${i} test)
  list(GET vibrane_long_tests ${j} cost)
  set_tests_properties("${test}" PROPERTIES COST ${cost})
endforeach()
