"""The page's store (engine/storage.js, IndexedDB) keeps each file's bytes
exactly, by name, across a reload of the page; replaceAll leaves exactly
the files it is given."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from support.testing import TEST_PAGE, BrowserTest  # noqa: E402

STORAGE = "const { openStorage } = await import(new URL('/engine/storage.js', location.href).href);"

# Every byte value, a zero in the middle, and UTF-8 text that is not ASCII.
ALL_BYTES = list(range(256)) + [0, 255, 0]
TEXT = "0.5, -1.25, \u00e9t\u00e9 \u2013 \U0001f3b5\n"


class StorageKeepsBytes(BrowserTest):
    def files_after_reload(self):
        self.browser.open(self.server.url(TEST_PAGE))
        return self.browser.call(STORAGE + """
            const storage = await openStorage('se-web-test');
            const names = await storage.names();
            const files = {};
            for (const name of names) files[name] = Array.from(await storage.get(name));
            const missing = await storage.get('/none.txt');
            storage.close();
            return { names, files, missing };""")

    def test_survives_reload(self):
        self.browser.open(self.server.url(TEST_PAGE))
        self.browser.call(STORAGE + """
            const storage = await openStorage('se-web-test');
            await storage.put('/bytes.bin', Uint8Array.from(args[0]));
            await storage.put('/RukelData.txt', args[1]);
            await storage.put('/old.txt', 'replaced below');
            await storage.put('/old.txt', new Uint8Array([1, 2, 3]));
            storage.close();""", ALL_BYTES, TEXT)
        after = self.files_after_reload()
        self.assertEqual(["/RukelData.txt", "/bytes.bin", "/old.txt"], after["names"])
        self.assertEqual(ALL_BYTES, after["files"]["/bytes.bin"])
        self.assertEqual(list(TEXT.encode("utf-8")), after["files"]["/RukelData.txt"])
        self.assertEqual([1, 2, 3], after["files"]["/old.txt"])
        self.assertIsNone(after["missing"])

        self.browser.call(STORAGE + """
            const storage = await openStorage('se-web-test');
            await storage.replaceAll({ '/RukelData.txt': new Uint8Array([57]), '/new.txt': 'n' });
            await storage.delete('/new.txt');
            storage.close();""")
        after = self.files_after_reload()
        self.assertEqual({"/RukelData.txt": [57]}, after["files"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
