/*
 * Checks the values the generated context gives the window and the page files embedded in the
 * program. The first test compares single fields with literals, so a deliberate change to one must
 * be made here too. The second unpacks each file with Brotli, then searches the HTML document for
 * its title, mount point, script and stylesheet. The tests share no state and can run in either
 * order.
 */
#include "kivo/app/context.hpp"

#include <gtest/gtest.h>

#include "kivo/app/version.hpp"
#include "kivo/core/data_dir.hpp"

namespace kivo::app {
namespace {

TEST(GeneratedContext, OneUndecoratedWindowAndTheCacheAsAssetScope) {
  const auto context = generated_context_on_own_thread();
  EXPECT_EQ(context.product_name, "Kivo");
  EXPECT_EQ(context.version, kVersion);
  EXPECT_EQ(context.identifier, "com.kivo.app");
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.title, "Kivo");
  EXPECT_EQ(context.window.width, 1100);
  EXPECT_EQ(context.window.height, 750);
  EXPECT_EQ(context.window.min_width, 900);
  EXPECT_EQ(context.window.min_height, 600);
  EXPECT_FALSE(context.window.decorations);
  EXPECT_TRUE(context.window.resizable);
  EXPECT_TRUE(context.window.file_drop);
  EXPECT_EQ(context.start_page, "index.html");
  EXPECT_EQ(context.asset_scope, core::default_data_dir().cache_root());
}

TEST(PageFiles, EveryEmbeddedFileExpandsAndTheDocumentIsThePage) {
  const auto files = page_files();
  ASSERT_FALSE(files.empty());
  // Stays empty if no file is called index.html, and the searches after the loop then fail.
  std::string index;
  int scripts = 0;
  int styles = 0;
  for (const auto& file : files) {
    const auto expanded = shell::brotli_decompress(file.compressed);
    ASSERT_TRUE(expanded) << file.path << ": " << expanded.error();
    EXPECT_FALSE(expanded->empty()) << file.path;
    if (file.path == "index.html") index = *expanded;
    if (file.path.ends_with(".js")) ++scripts;
    if (file.path.ends_with(".css")) ++styles;
  }
  EXPECT_NE(index.find("<title>Kivo</title>"), std::string::npos) << index;
  EXPECT_NE(index.find("id=\"app\""), std::string::npos) << index;
  EXPECT_NE(index.find("type=\"module\""), std::string::npos) << index;
  EXPECT_NE(index.find("rel=\"stylesheet\""), std::string::npos) << index;
  // Counted by ending, so the bundled files may be renamed or split.
  EXPECT_GE(scripts, 1);
  EXPECT_GE(styles, 1);
}

}  // namespace
}  // namespace kivo::app
