"""A steady render posts nothing: the processors (the engine's and the
WAM's) post a message only when a pin changed, the module reported or its
store changed. Two renders of the same steady Gain, one twice as long,
post the same (small) number of messages, and each runs one block per
render quantum."""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from support.testing import TEST_PAGE, BrowserTest  # noqa: E402

RATE = 48000


class SteadyRenderPostsNothing(BrowserTest):
    def test_steady_gain(self):
        self.browser.open(self.server.url(TEST_PAGE))
        for via in ("engine", "wam"):
            with self.subTest(via=via):
                stats = []
                for seconds in (5, 10):
                    frames = seconds * RATE
                    result = self.render({"module": "Gain", "via": via, "sampleRate": RATE, "frames": frames,
                                          "inputs": {"0": [0.25] * frames}, "pins": {"2": 0.5}})
                    self.assertEqual(math.ceil(frames / 128), result["stats"]["blocks"])
                    stats.append(result["stats"]["posted"])
                self.assertEqual(stats[0], stats[1], "messages posted in %d s and in %d s" % (5, 10))
                self.assertLessEqual(stats[0], 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
