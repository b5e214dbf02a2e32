// Stores messages, meter values and settings in a loop and reports each call that returned,
// until it is killed. Argument: the store's directory.

#include "core/COcpp2Persistency.h"

#include "WriterFrames.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    COcpp2Persistency store;
    if (!store.Init(argv[1]))
        return 1;
    for (int i = 0;; ++i) {
        if (store.StoreMessage(persistencytest::writerId(i), i, "TransactionEvent", true, persistencytest::writerFrame(i),
                               0, 3)
            != ocpp2::PersistResult::Ok)
            return 1;
        store.StoreSettingNumber(2, i);
        if (i % 3 == 0)
            store.RemoveMessage(persistencytest::writerId(i - 1));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}
