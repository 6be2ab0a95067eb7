#include "chunkpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

// Lists filled on several threads at once from one pool, across chunks and slabs,
// each read back in the order it was filled.
TEST(ChunkPool, ListsFilledAtOnceKeepTheirElementsInOrder)
{
    struct Item {
        std::int32_t list, index;
    };
    ChunkPool pool(4096);
    constexpr std::int32_t lists = 6;
    // Sizes that end empty, within the first chunk, on a chunk's end and far beyond
    // one 32 MB slab in all.
    const std::int32_t sizes[lists] = {0, 1, 512, 513, 1 << 20, 3 << 20};
    std::vector<PooledList<Item>> filled(lists, PooledList<Item>(pool));
    std::vector<std::thread> threads;
    for (std::int32_t l = 0; l < lists; ++l)
        threads.emplace_back([&, l] {
            for (std::int32_t i = 0; i < sizes[l]; ++i)
                filled[static_cast<std::size_t>(l)].push({l, i});
        });
    for (std::thread &t : threads)
        t.join();
    for (std::int32_t l = 0; l < lists; ++l) {
        const PooledList<Item> &list = filled[static_cast<std::size_t>(l)];
        EXPECT_EQ(list.size(), static_cast<std::size_t>(sizes[l]));
        std::int32_t expected = 0;
        bool inOrder = true;
        list.forEach([&](const Item &item) {
            inOrder = inOrder && item.list == l && item.index == expected;
            ++expected;
        });
        EXPECT_TRUE(inOrder) << "list " << l;
        EXPECT_EQ(expected, sizes[l]);
    }
}
