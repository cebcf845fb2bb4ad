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
    python_evaluate.test_arrays_evaluate_as_their_recording 15
    "Image.NormalRunStartUpConsoleProfileAndTranscript" 14
    python_plot.test_replay_images_have_the_size_asked_for_and_follow_the_data 9
    python_plot.test_evaluation_images_of_the_fan 8
    source_follows_clang_format 7
    python_plot.test_bad_requests_give_one_error 6
    "Image/Transcript.SameConsoleBytesAsVibraneSim/recording  # GetParam() = recording" 6
    "Image/FastForward.ChangesNeitherOutputNorCycles/tick_wait  # GetParam() = tick_wait" 5
    "OneClock.SimKeepsTheEmulatorsTimeAndTheFiguresMatchTheImage" 5
    python_evaluate.test_recordings_evaluate_as_orvo_eval_evaluates_them 4
    python_replay.test_values_in_g_scaled_in_python_give_the_same 4
    # The others.
    install_prefix_and_examples 9
    gdb_multiarch_session 7
    "Run.SkippingPollsChangesNothingTheFirmwareSees" 7
    "EvalFan.AgreesWithOrvoReplayAndSeparatesTheOppositeWeights" 6
    "RealData.SameSimilaritiesAsTheReplayOfTheRecordingAsTheBoardSamplesIt" 5
    "FanRecording.OppositeWeightsScoreBelowTheBalancedRun" 4)
list(LENGTH vibrane_long_tests n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET vibrane_long_tests ${i} test)
  list(GET vibrane_long_tests ${j} cost)
  set_tests_properties("${test}" PROPERTIES COST ${cost})
endforeach()
