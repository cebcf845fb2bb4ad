"""orvo.Detector: the library's calls one by one, on the one state record."""

import threading

import numpy as np
import orvo
import pytest


def machine(buffers, swing_from=None):
    """Buffers of readings that wander a little, swinging wider on y from `swing_from` on."""
    j = np.arange(256)
    out = []
    for b in range(buffers):
        w = (j * 37 + b * 11) % 41 - 20
        swing = 60 * (j % 40 == 3) if swing_from is not None and b >= swing_from else 0
        out.append(np.stack([100 + w + b % 3, -50 + (w * 3) // 2 + (b * 7) % 5 + swing, 256 + j % 9 - 4 + b % 2], 1))
    return np.concatenate(out).astype(np.int16)


def test_the_module_says_it_keeps_one_state_record():
    assert "one state record" in orvo.__doc__
    assert orvo.__version__.count(".") == 2


def test_status_names_are_the_libraries():
    names = {
        "ORVO_OK": 0,
        "ORVO_INIT_FCT_NOT_CALLED": 123,
        "ORVO_KNOWLEDGE_BUFFER_ERROR": 125,
        "ORVO_NOT_ENOUGH_CALL_TO_LEARNING": 126,
        "ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE": 127,
        "ORVO_UNKNOWN_ERROR": 128,
        "ORVO_COMPILER_ERROR": 129,
    }
    assert {name: int(value) for name, value in orvo.Status.__members__.items()} == names
    for name, value in names.items():
        assert orvo.status_name(value) == name
        assert getattr(orvo, name) == value
    assert orvo.status_name(124) is None


def test_learn_then_detect_gives_what_replay_gives():
    samples = machine(14, swing_from=12)
    replayed = orvo.replay(samples)
    with orvo.Detector() as d:
        assert d.init() == orvo.ORVO_OK
        for b in range(10):
            status = d.learn(samples[b * 256:(b + 1) * 256])
            assert status == replayed["status"][b]
        assert status == orvo.ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE
        for b in range(10, 14):
            buffer = samples[b * 256:(b + 1) * 256]
            status, similarity = d.detect(buffer)
            assert status == orvo.ORVO_OK
            assert similarity == replayed["similarity"][b]
            # The same buffer flat, and as floats: the same answer.
            assert d.detect(buffer.reshape(-1)) == (status, similarity)
            assert d.detect(buffer.astype(np.float64)) == (status, similarity)
            np.testing.assert_array_equal(d.explain(buffer), replayed["deviations"][b])
    assert replayed["similarity"][13] < replayed["similarity"][10], "the swing is not caught"


def test_detection_before_enough_learning_is_refused_and_not_explained():
    samples = machine(2)
    with orvo.Detector() as d:
        d.init()
        assert d.learn(samples[:256]) == orvo.ORVO_NOT_ENOUGH_CALL_TO_LEARNING
        assert d.detect(samples[256:]) == (orvo.ORVO_NOT_ENOUGH_CALL_TO_LEARNING, 255)
        with pytest.raises(RuntimeError, match="no deviations: detect returned ORVO_NOT_ENOUGH_CALL_TO_LEARNING"):
            d.explain(samples[256:])


def test_a_second_live_detector_is_an_error():
    first = orvo.Detector()
    with pytest.raises(RuntimeError, match="one state record"):
        orvo.Detector()
    with pytest.raises(RuntimeError, match="live Detector"):
        orvo.replay(machine(11))
    first.close()
    with pytest.raises(RuntimeError, match="closed"):
        first.init()
    second = orvo.Detector()
    del second
    with orvo.Detector():
        pass
    orvo.replay(machine(11))


def test_a_buffer_of_another_shape_is_refused():
    with orvo.Detector() as d:
        d.init()
        for shape in [(255, 3), (256, 2), (767,), (3, 256)]:
            with pytest.raises(ValueError, match=r"shape \(256, 3\) or \(768,\)"):
                d.learn(np.zeros(shape, dtype=np.float32))


def test_calls_from_several_threads_take_turns():
    samples = machine(40, swing_from=20)
    alone = orvo.replay(samples)
    results = [None] * 4

    def replay(i):
        results[i] = orvo.replay(samples)

    threads = [threading.Thread(target=replay, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        np.testing.assert_array_equal(r["similarity"], alone["similarity"])
        np.testing.assert_array_equal(r["deviations"], alone["deviations"])
