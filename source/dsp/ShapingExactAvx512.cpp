// glibc 2.36's eight-lane AVX2 tanhf and atanf (libmvec's _ZGVdN8v_tanhf and _ZGVdN8v_atanf,
// as their AVX2 + FMA variants run), transcribed operation for operation into AVX-512F,
// sixteen lanes at a time. Every lane goes through the same IEEE operations in the same order
// with the same constants, so each result is bit for bit what the eight-lane function returns:
// the AVX2 machines' sound at twice the width. The file is built with -mavx512f -mfma
// -ffp-contract=off: the multiply-adds glibc fuses are explicit _mm512_fmadd_* calls, and the
// compiler fuses nothing else. Shaping.cpp calls it only on CPUs with AVX-512F, AVX2 and FMA.
// The coefficients are glibc's (LGPL-2.1-or-later), read from its machine code's tables.

// GCC 12 reports its own AVX-512 intrinsics' deliberately undefined merge operands
// (_mm512_undefined_*) as used uninitialized once they are inlined here (GCC bug 105593).
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cmath>
#include <cstdint>

namespace dyn::shaping
{

int shapeTapeExactAvx512 (float* samples, int numSamples, float k, float c, float g) noexcept;
int shapeWarmExactAvx512 (float* samples, int numSamples, float g, float t0, float denom) noexcept;
void tanhExactAvx512 (const float* in, float* out, int numSamples) noexcept;
void atanExactAvx512 (const float* in, float* out, int numSamples) noexcept;

namespace
{
    // tanh: |x| is cut into 134 intervals by its exponent and top four mantissa bits (the
    // last interval reaches to infinity); on each, a cubic in |x| evaluated in double, its
    // coefficients c0..c3 per row.
    alignas (64) constexpr std::uint64_t tanhCoefficients[134][4] = {
    { 0x0000000000000000u, 0x3ff00000022c70ebu, 0xbed00e878cffa194u, 0xbfd551766d0607a9u },
    { 0xbe53d60ce3e4c297u, 0x3ff000024177cf5cu, 0xbf1758bc94a51a25u, 0xbfd53eae67e0d4f0u },
    { 0xbe5a9e47ef32d6feu, 0x3ff00002da983057u, 0xbf1bd953509e94aau, 0xbfd53bdb562eedd5u },
    { 0xbe6191bbe496d294u, 0x3ff0000390492017u, 0xbf20727e814a57ceu, 0xbfd538de060a6f22u },
    { 0xbe66dafa2a893a25u, 0x3ff0000465e08cd1u, 0xbf2341c765ef91b6u, 0xbfd535b6841faf9eu },
    { 0xbe6d5794e361e964u, 0x3ff000055ee2a0cbu, 0xbf265e6c77e66c8bu, 0xbfd53264ddcceda6u },
    { 0xbe729c844d374a6eu, 0x3ff000067f019093u, 0xbf29cc5348d6dce5u, 0xbfd52ee92121ed35u },
    { 0xbe775aea17eaa872u, 0x3ff00007ca1d66b8u, 0xbf2d8f5eb98a2637u, 0xbfd52b435cdf9128u },
    { 0xbe7d04da28c343f0u, 0x3ff000094443ccf5u, 0xbf30d5b76c947ae5u, 0xbfd52773a0776fadu },
    { 0xbe81dd77a12c51c7u, 0x3ff0000af1afd2dau, 0xbf331230624c1680u, 0xbfd52379fc0b61dfu },
    { 0xbe85d04eeeb3c435u, 0x3ff0000cd6c9b1f2u, 0xbf357f0742faddd4u, 0xbfd51f56806d0e81u },
    { 0xbe8a6e289b59681bu, 0x3ff0000ef8268f72u, 0xbf381e277a1b747au, 0xbfd51b093f1d6fd4u },
    { 0xbe8fcbc40ee9abd5u, 0x3ff000115a883b6cu, 0xbf3af17ac974b3d9u, 0xbfd516924a4c549cu },
    { 0xbe92ffbc60a3f956u, 0x3ff0001402dced8au, 0xbf3dfae9390c4801u, 0xbfd511f1b4d7dc3au },
    { 0xbe9690a22f96d5adu, 0x3ff00016f63eff5du, 0xbf409e2c839605bbu, 0xbfd50d27924bee00u },
    { 0xbe9aa56c65e72a73u, 0x3ff0001a39f4a43eu, 0xbf425bd74c3d6667u, 0xbfd50833f6e1aba2u },
    { 0xbe9f4bd4ff1a83b0u, 0x3ff0001dd36f9ec2u, 0xbf44376634149405u, 0xbfd50316f77edee5u },
    { 0xbea3b625387bb079u, 0x3ff00023e14cfba9u, 0xbf47392f923218d2u, 0xbfd4fb1facdeb938u },
    { 0xbeaa6e24f543500au, 0x3ff0002d5c6e8412u, 0xbf4baf02bd7fdd70u, 0xbfd4efee6527a7deu },
    { 0xbeb16e3ebe2157d0u, 0x3ff00038990fee2fu, 0xbf50569481c574cbu, 0xbfd4e419278da2b4u },
    { 0xbeb6a7b6723165d4u, 0x3ff00045cab4158eu, 0xbf531d7c9c849108u, 0xbfd4d7a0bb33b152u },
    { 0xbebd0ee2a8654afdu, 0x3ff00055276f18d6u, 0xbf562fdba3fb6c6cu, 0xbfd4ca85f1b93db2u },
    { 0xbec269d4036a207eu, 0x3ff00066e7da6e4eu, 0xbf5991499fc36b3au, 0xbfd4bcc9a72283d6u },
    { 0xbec7154b6c09cfe1u, 0x3ff0007b47086b80u, 0xbf5d455433b4f8f4u, 0xbfd4ae6cc1bfe145u },
    { 0xbecca68cc64a0f8au, 0x3ff00092827742f7u, 0xbf60a7bf15a527afu, 0xbfd49f703214084cu },
    { 0xbed19e68676b241bu, 0x3ff000acda037b26u, 0xbf62d99f836a02f8u, 0xbfd48fd4f2b91b28u },
    { 0xbed57cf4b0c7aa54u, 0x3ff000ca8fd9e1a1u, 0xbf653a014548e686u, 0xbfd47f9c0844b38fu },
    { 0xbeda012b1b1a41e2u, 0x3ff000ebe868fdf4u, 0xbf67ca9427e0a544u, 0xbfd46ec6812adb37u },
    { 0xbedf3eac5bf12194u, 0x3ff001112a520784u, 0xbf6a8d01abda4dc4u, 0xbfd45d55759ffa4au },
    { 0xbee2a541bc274267u, 0x3ff0013a9e5961f2u, 0xbf6d82ecd080c540u, 0xbfd44b4a0779c0adu },
    { 0xbee61d97609a27f4u, 0x3ff001688f56a3afu, 0xbf7056f8efb683ecu, 0xbfd438a5620f0f74u },
    { 0xbeea145429edd370u, 0x3ff0019b4a242a67u, 0xbf7207d31ca78d9bu, 0xbfd42568ba16e7cdu },
    { 0xbeee96370d52680fu, 0x3ff001d31d8e4115u, 0xbf73d4cc11edc094u, 0xbfd411954d8664e7u },
    { 0xbef338c046215ef8u, 0x3ff00230c32c2ec1u, 0xbf76bd019bcc5dafu, 0xbfd3f2c7156dc21eu },
    { 0xbef9b15eae411eaeu, 0x3ff002c2df057a4du, 0xbf7b08ccd9ac1e30u, 0xbfd3c7a7a114fed8u },
    { 0xbf00e36483c373b3u, 0x3ff0036f419480d7u, 0xbf7fd255d1777007u, 0xbfd39a453911d6ceu },
    { 0xbf05dfa04dd12059u, 0x3ff00438b2a03d8du, 0xbf828f8dbb4a9d10u, 0xbfd36aab704697d9u },
    { 0xbf0bf3e0c647defbu, 0x3ff005221063d36du, 0xbf857a2cb3c96102u, 0xbfd338e65bbb4fecu },
    { 0xbf11a506ed7c9d31u, 0x3ff0062e4d0ea92au, 0xbf88ab82c2761af3u, 0xbfd305028d6bd206u },
    { 0xbf1607c0922d9bf1u, 0x3ff007606c341961u, 0xbf8c25e6da487bcfu, 0xbfd2cf0d0ee8f7b5u },
    { 0xbf1b3a8480a0a16du, 0x3ff008bb802d02d6u, 0xbf8feb8ae99fd100u, 0xbfd297135bd0911bu },
    { 0xbf20abb9bdb75c65u, 0x3ff00a42a76d8cd1u, 0xbf91ff3d752bb9e6u, 0xbfd25d235c1f88b4u },
    { 0xbf243d3254425461u, 0x3ff00bf909d1795eu, 0xbf94304e04d44942u, 0xbfd2214b5e61cfa6u },
    { 0xbf286070011b61ceu, 0x3ff00de1d5e1627eu, 0xbf9689d5f4163f59u, 0xbfd1e39a11c3b42cu },
    { 0xbf2d250b366a79e8u, 0x3ff010003e134001u, 0xbf990c9ff91f6f81u, 0xbfd1a41e80084cdcu },
    { 0xbf314db5ddc2a30eu, 0x3ff012577608921bu, 0xbf9bb9626875b0c9u, 0xbfd162e80768a9d0u },
    { 0xbf346a6133808864u, 0x3ff014eaafcc88a3u, 0xbf9e90bef9bf7419u, 0xbfd12006545f7fadu },
    { 0xbf37f180dc3848eau, 0x3ff017bd19147861u, 0xbfa0c9a14c702e07u, 0xbfd0db895b650092u },
    { 0xbf3bec6aac6d7635u, 0x3ff01ad1d884e719u, 0xbfa260b2a1b1434au, 0xbfd09581529e93d6u },
    { 0xbf4164e26167882bu, 0x3ff01fef14b62b81u, 0xbfa4eb014538aa42u, 0xbfd029d36feaf41fu },
    { 0xbf46f6fff4e53dc8u, 0x3ff027cbb51cbba0u, 0xbfa89dec9fec112eu, 0xbfcf2a99464d0db4u },
    { 0xbf4dcc9c4f66a4d9u, 0x3ff030e7cfccd583u, 0xbfacaa3b95814081u, 0xbfcdf78f156be7cfu },
    { 0xbf5308ed74e5c7a6u, 0x3ff03b5986412ecbu, 0xbfb087eba88dcc3fu, 0xbfccbb9bd134862fu },
    { 0xbf57fa23c00df4b5u, 0x3ff0473558a1bcc0u, 0xbfb2e702bc6360efu, 0xbfcb77d546379288u },
    { 0xbf5dd12971557f71u, 0x3ff0548ddf5000a8u, 0xbfb571b63da186e1u, 0xbfca2d5202605148u },
    { 0xbf6252b1ad5d4f17u, 0x3ff063738a910bf7u, 0xbfb8270c8e6b601bu, 0xbfc8dd27d950a07eu },
    { 0xbf66470c91730cfcu, 0x3ff073f468fcf331u, 0xbfbb05c2952191e4u, 0xbfc7886a770de2bdu },
    { 0xbf6ad114ac8e98ecu, 0x3ff0861bf53e5226u, 0xbfbe0c4f9b461507u, 0xbfc6302a037cde3au },
    { 0xbf6ffbde2a6c2af8u, 0x3ff099f2eb8e7da3u, 0xbfc09c74d192ddf0u, 0xbfc4d571d8e3079fu },
    { 0xbf72e8fdc0b952aau, 0x3ff0af7f273c9533u, 0xbfc244c512736f10u, 0xbfc379474f58b902u },
    { 0xbf762eabaf17395bu, 0x3ff0c6c3886f63fbu, 0xbfc3fdf9918ea12au, 0xbfc21ca89ecab895u },
    { 0xbf79d387ce5b2baeu, 0x3ff0dfbfe2346376u, 0xbfc5c6da43602620u, 0xbfc0c08bd8db6631u },
    { 0xbf7ddba8e8da9060u, 0x3ff0fa70f0d1b464u, 0xbfc79e18d92baa7cu, 0xbfbecbbbf74c2669u },
    { 0xbf81254e76ea25dau, 0x3ff116d05835ebd0u, 0xbfc982539e2ed224u, 0xbfbc1b043c350159u },
    { 0xbf8391acba863403u, 0x3ff134d4aa477fe2u, 0xbfcb7218609feafbu, 0xbfb970a16cb88329u },
    { 0xbf87935088e48e8bu, 0x3ff1649892ad7dd3u, 0xbfce6971dde75409u, 0xbfb58291e88cb251u },
    { 0xbf8db3a62c325325u, 0x3ff1a9c900c6deeau, 0xbfd13dbc65b0e08eu, 0xbfb06696f62696d1u },
    { 0xbf92583699f2e27au, 0x3ff1f451b85aa9f0u, 0xbfd34fd5f8288180u, 0xbfa6fb692825b683u },
    { 0xbf9641c26e673d6fu, 0x3ff24364da5e2b07u, 0xbfd564a5a5ef5890u, 0xbf9b43712011a982u },
    { 0xbf9a901038ec2f39u, 0x3ff2961356dffebau, 0xbfd775ebb17198c7u, 0xbf833b1a926cd462u },
    { 0xbf9f396a6a461b91u, 0x3ff2eb53baef534bu, 0xbfd97dabf8ad8bbdu, 0x3f7b8f6a3e0f8837u },
    { 0xbfa21878590f8baau, 0x3ff34209790236e1u, 0xbfdb764c0e71becbu, 0x3f962fe0c03f84c0u },
    { 0xbfa4b36b9ad27eccu, 0x3ff3990c5b12fc16u, 0xbfdd5aabb0d01390u, 0x3fa21daf5ca162dbu },
    { 0xbfa7645e4d7bf28bu, 0x3ff3ef2fd51c0d9fu, 0xbfdf26377e1b686eu, 0x3fa8803e756ee812u },
    { 0xbfaa210925c64413u, 0x3ff44349f897d8e7u, 0xbfe06a7b02c6d8e2u, 0x3fae3f194734f5d0u },
    { 0xbfacde48f8a19bbbu, 0x3ff49439d5466582u, 0xbfe131c7c1063ddcu, 0x3fb1adeec36ad805u },
    { 0xbfaf905d8f585680u, 0x3ff4e0ed1fd27f99u, 0xbfe1e7a859dc1d3du, 0x3fb3ed018e4642a1u },
    { 0xbfb11595104160bau, 0x3ff528650340490bu, 0xbfe28b14b40bc974u, 0x3fb5df49f5baf6d7u },
    { 0xbfb2513a97344ba4u, 0x3ff569ba0db5ee14u, 0xbfe31b53a8b67b20u, 0x3fb787f297bb0544u },
    { 0xbfb37512e848fafau, 0x3ff5a41f33b403c8u, 0xbfe397f6ea9a58a5u, 0x3fb8eaa9ff25ca06u },
    { 0xbfb47b3e603afc5du, 0x3ff5d6e3ede40487u, 0xbfe400d5bca6d631u, 0x3fba0b830ed567feu },
    { 0xbfb5bbfe8ac90496u, 0x3ff612ba70107e95u, 0xbfe477eaf1fa7693u, 0x3fbb4784b7c08a95u },
    { 0xbfb6d5d940743939u, 0x3ff644a8748f70ceu, 0xbfe4d646ab07ea37u, 0x3fbc354f4e1d5292u },
    { 0xbfb7223d19e4f3d1u, 0x3ff6518feb42b7fau, 0xbfe4ed86cb87498cu, 0x3fbc6d29f28cca9bu },
    { 0xbfb6878652ff6312u, 0x3ff63948c302d040u, 0xbfe4c4e2e7904e17u, 0x3fbc127356ca1abeu },
    { 0xbfb4f5d18b0c91d6u, 0x3ff5fd27eb7dd0b8u, 0xbfe464e01a2b2fc6u, 0x3fbb460547674a30u },
    { 0xbfb26642fa16a685u, 0x3ff59f9bede1c95au, 0xbfe3d67920c8fbeau, 0x3fba24f6a8d3cbc1u },
    { 0xbfadb5294794f097u, 0x3ff523ea7b9cf453u, 0xbfe322a8b55e35dbu, 0x3fb8c8673b1b3e37u },
    { 0xbfa4b7d661965c6au, 0x3ff48de3e2ce3122u, 0xbfe251fed1a7f445u, 0x3fb745699fcabdb9u },
    { 0xbf93e60456e4ee1du, 0x3ff3e1a14e628a59u, 0xbfe16c5ab660e876u, 0x3fb5ad33aa8c188fu },
    { 0x3f738c17c47c7961u, 0x3ff3234dde3bd146u, 0xbfe078c0d77a9d3bu, 0x3fb40d74b3e276b8u },
    { 0x3fa0474becc689c7u, 0x3ff256fb4fa7d18au, 0xbfdefa8e3fb285e2u, 0x3fb270c007493d59u },
    { 0x3faf5bd51e479bdcu, 0x3ff18081d0b53bc5u, 0xbfdcfe2439bd0c03u, 0x3fb0defe5a45afddu },
    { 0x3fb7bd5d2806ea26u, 0x3ff0a369e35b4440u, 0xbfdb04bc5c9951e7u, 0x3faebbbaa9d6deefu },
    { 0x3fc01be411098dbcu, 0x3fef85bdabc031c1u, 0xbfd91521375097c2u, 0x3fabe26f0086d982u },
    { 0x3fc481d7ff5776b9u, 0x3fedc3506c1e7218u, 0xbfd7349a88da7d4fu, 0x3fa936e2dff8e2aeu },
    { 0x3fc90471f96fa27au, 0x3fec0451601987a2u, 0xbfd5671cd4b898dcu, 0x3fa6bb9594603b67u },
    { 0x3fcfd8adb9ed944cu, 0x3fe978c073f6809au, 0xbfd2df7e00bcd5a9u, 0x3fa3614033d490b2u },
    { 0x3fd4846a12afe5a0u, 0x3fe63a1147d40472u, 0xbfcfa2268ad34450u, 0x3f9f150201d9ffe0u },
    { 0x3fd9018641f82bebu, 0x3fe33b7c220ffbdcu, 0xbfca4e4187e29c86u, 0x3f98c30ced19f8f4u },
    { 0x3fdd4b8255beb078u, 0x3fe0858b19d3a49bu, 0xbfc5bc929eace564u, 0x3f93a083ce57de2bu },
    { 0x3fe0a8e5e039295cu, 0x3fdc35e1234583feu, 0xbfc1de034e31aeb9u, 0x3f8efdebb3471bdcu },
    { 0x3fe2851b603cb2a5u, 0x3fd7f4a44abbb286u, 0xbfbd3eeb67087de7u, 0x3f8864f38329e8bdu },
    { 0x3fe437dbe3c34ac1u, 0x3fd43f6f789441b5u, 0xbfb7d92e7901b9a4u, 0x3f8327ed342308e1u },
    { 0x3fe5c0977766d55cu, 0x3fd10b42a764d8f9u, 0xbfb3633351d3d70fu, 0x3f7e079e30ff899cu },
    { 0x3fe7202ce08a88c4u, 0x3fcc973eb5662b01u, 0xbfaf70a455f9920bu, 0x3f77812411ce99b6u },
    { 0x3fe85879424095b1u, 0x3fc7e73bd1674d84u, 0xbfa96f84e4bf333bu, 0x3f72606ddca6e117u },
    { 0x3fe96bfe4957f4ddu, 0x3fc3ed4780d25478u, 0xbfa489c5f9a56b58u, 0x3f6cb5dc17e9ad2au },
    { 0x3fea5d9cb2f41234u, 0x3fc091a758374dcfu, 0xbfa08e436d4b5ce0u, 0x3f666997ad53e6b7u },
    { 0x3feb3060342cb850u, 0x3fbb7d30bbc7dc1bu, 0xbf9aa6ba3443d9e3u, 0x3f617ca764b7850bu },
    { 0x3febe759a6a0c7b8u, 0x3fb6c10de6a703ffu, 0xbf956c566d8be1f6u, 0x3f5b46d1a4a59cf8u },
    { 0x3fec858494887a04u, 0x3fb2cc31f543394du, 0xbf9133477ff69137u, 0x3f5544482fbb4da5u },
    { 0x3fed0db59d0e32e9u, 0x3faf006baffc6ef4u, 0xbf8b97146fa2b97au, 0x3f5093b01f4cdc69u },
    { 0x3fedb487c3ec457cu, 0x3fa7390c09d0bd1du, 0xbf83d9f7c3181106u, 0x3f46e34a0a3c0e64u },
    { 0x3fee5ffcb4e6eb00u, 0x3f9f4913ed00aadfu, 0xbf79670bd0e59b5cu, 0x3f3bc998ebcaf96du },
    { 0x3feedba41e9542feu, 0x3f94f5dd18d9c24du, 0xbf7034896aa122b9u, 0x3f30dccb47810b39u },
    { 0x3fef33f2882520edu, 0x3f8bf37f2cf553ffu, 0xbf649f6f05a69619u, 0x3f247623c950aac9u },
    { 0x3fef727757751741u, 0x3f828e67912c4400u, 0xbf5a2f51a806cc2cu, 0x3f18d35d7687e613u },
    { 0x3fef9e6325c5942au, 0x3f788ab117618f76u, 0xbf5096eab0b1ea89u, 0x3f0e1e50ec4435abu },
    { 0x3fefbd0784049369u, 0x3f702bbd8294035fu, 0xbf44fb55e0f00593u, 0x3f0244dcd723230au },
    { 0x3fefd245e2366a43u, 0x3f653d82ec088433u, 0xbf3a7df75e013cb8u, 0x3ef6298e69f991cdu },
    { 0x3fefe0eaa508bc69u, 0x3f5bd0771af3fddau, 0xbf30b2e1254de571u, 0x3eeae28b70ec0256u },
    { 0x3fefeaf5303d7f96u, 0x3f5229111365657eu, 0xbf250572d04dfe66u, 0x3ee04e89bb57c981u },
    { 0x3feff1cf52f1cf44u, 0x3f47a71316147cebu, 0xbf1a6d7604055719u, 0x3ed3c8047586a85cu },
    { 0x3feff6770369ef69u, 0x3f3ebb261180fbf0u, 0xbf1097754fe19d7fu, 0x3ec7feff83bca0a7u },
    { 0x3feff99d42371ac4u, 0x3f33eb2aec271f59u, 0xbf04cf18e0fc0d79u, 0x3ebd1bdbd6019be9u },
    { 0x3feffbbca32b0d91u, 0x3f29c41e1615110au, 0xbefa11f93d9dcb5au, 0x3eb1a7ca4546f7a7u },
    { 0x3feffd298b8e8de2u, 0x3f20a1c42d523c5bu, 0xbef0507a364afae4u, 0x3ea56aca17e7cdf4u },
    { 0x3feffe1dc82ba5a3u, 0x3f156e73b90f1769u, 0xbee4663579d0a09fu, 0x3e99faf6fec5d4c1u },
    { 0x3feffef8d0bb5e81u, 0x3f06686da18d39c3u, 0xbed46bc298073e90u, 0x3e88e42286b9d0fdu },
    { 0x3fefff8dbc68ddc7u, 0x3ef26b2953a80af0u, 0xbebfc4472d580f83u, 0x3e72505b4553d19fu },
    { 0x3fefffced1276609u, 0x3ede1a94c7cc58f5u, 0xbea8a2c988744e57u, 0x3e5af30036bbbaf4u },
    { 0x3fefffeafe70fcfcu, 0x3ec879175e3549f5u, 0xbe930e36677d1813u, 0x3e43d4005b42d48fu },
    { 0x3ff0000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u },
    };

    inline __m512i broadcast (std::uint32_t bits) noexcept { return _mm512_set1_epi32 (static_cast<int> (bits)); }

    // The byte offset of each lane's row: exponent and four mantissa bits, from about 2^-5 on,
    // clamped to the table.
    inline __m512i tanhRowOffsets (__m512 x) noexcept
    {
        const __m512i key = _mm512_and_si512 (_mm512_castps_si512 (x), broadcast (0x7ff80000u));
        __m512i offset = _mm512_sub_epi32 (key, broadcast (0x3cf80000u));
        offset = _mm512_max_epi32 (offset, _mm512_setzero_si512());
        offset = _mm512_min_epi32 (offset, broadcast (0x04280000u));
        return _mm512_srli_epi32 (offset, 14);
    }

    // tanh of sixteen lanes whose row offsets (tanhRowOffsets) were stored at `offsets`. They
    // are read back from memory as scalars: moving them from a vector register costs more, and
    // so does a gather of the coefficients on the CPUs measured.
    inline __m512 tanhSixteen (__m512 x, const std::uint32_t* offsets) noexcept
    {
        const __m512i bits = _mm512_castps_si512 (x);
        const __m512i key = _mm512_and_si512 (bits, broadcast (0x7ff80000u));
        // Beyond about 2^127, infinities and NaNs: glibc's scalar tanhf, as its vector code calls it.
        const __mmask16 special = _mm512_cmpgt_epi32_mask (key, broadcast (0x7f000000u));

        const __m512 a = _mm512_castsi512_ps (_mm512_and_si512 (bits, broadcast (0x7fffffffu)));
        const __m512d aLow = _mm512_cvtps_pd (_mm512_castps512_ps256 (a));
        const __m512d aHigh = _mm512_cvtps_pd (_mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (a), 1)));

        // Each lane's row, c0..c3, is one 256-bit load; two rows share a register, and a 4 x 4
        // transpose per half gives each coefficient for eight lanes.
        const char* base = reinterpret_cast<const char*> (tanhCoefficients);
        auto row = [base, offsets] (int lane) noexcept { return _mm256_load_pd (reinterpret_cast<const double*> (base + offsets[lane])); };
        auto rows = [&row] (int first, int second) noexcept
        {
            return _mm512_insertf64x4 (_mm512_castpd256_pd512 (row (first)), row (second), 1);
        };

        // ((c3 a + c2) a + c1) a + c0, each step one fused multiply-add, as glibc does.
        auto cubic = [&rows] (int lane0, __m512d t) noexcept
        {
            const __m512d r02 = rows (lane0 + 0, lane0 + 2), r13 = rows (lane0 + 1, lane0 + 3);
            const __m512d r46 = rows (lane0 + 4, lane0 + 6), r57 = rows (lane0 + 5, lane0 + 7);
            // Per 128 bits: (lane c0, next lane c0), (c2, c2) and (c1, c1), (c3, c3).
            const __m512d even03 = _mm512_unpacklo_pd (r02, r13), odd03 = _mm512_unpackhi_pd (r02, r13);
            const __m512d even47 = _mm512_unpacklo_pd (r46, r57), odd47 = _mm512_unpackhi_pd (r46, r57);
            const __m512d c0 = _mm512_shuffle_f64x2 (even03, even47, _MM_SHUFFLE (2, 0, 2, 0));
            const __m512d c2 = _mm512_shuffle_f64x2 (even03, even47, _MM_SHUFFLE (3, 1, 3, 1));
            const __m512d c1 = _mm512_shuffle_f64x2 (odd03, odd47, _MM_SHUFFLE (2, 0, 2, 0));
            const __m512d c3 = _mm512_shuffle_f64x2 (odd03, odd47, _MM_SHUFFLE (3, 1, 3, 1));

            __m512d p = _mm512_fmadd_pd (t, c3, c2);
            p = _mm512_fmadd_pd (t, p, c1);
            p = _mm512_fmadd_pd (t, p, c0);
            return _mm512_cvtpd_ps (p);
        };

        const __m256 low = cubic (0, aLow);
        const __m256 high = cubic (8, aHigh);
        const __m512 result = _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_castps_pd (low)),
                                                                    _mm256_castps_pd (high), 1));
        // The magnitude's tanh with x's sign.
        __m512 withSign = _mm512_castsi512_ps (_mm512_or_si512 (_mm512_castps_si512 (result),
                                                                _mm512_andnot_si512 (broadcast (0x7fffffffu), bits)));

        if (__builtin_expect (special != 0, 0))
        {
            alignas (64) float xs[16], ys[16];
            _mm512_store_ps (xs, x);
            _mm512_store_ps (ys, withSign);

            for (unsigned lanes = special; lanes != 0; lanes &= lanes - 1)
            {
                const int lane = __builtin_ctz (lanes);
                ys[lane] = ::tanhf (xs[lane]);
            }

            withSign = _mm512_load_ps (ys);
        }

        return withSign;
    }

    // A chunk's row offsets are all stored before the first is read: a load right behind the
    // vector store it reads from waits for that store on the CPUs measured.
    constexpr int chunk = 256;

    // tanh over `in` (a multiple of 16 samples, at most one chunk) into `out`, then `finish`
    // on each result vector.
    template <typename Finish>
    inline void tanhChunk (const float* in, float* out, int numSamples, Finish&& finish) noexcept
    {
        alignas (64) std::uint32_t offsets[chunk];

        for (int i = 0; i < numSamples; i += 16)
            _mm512_store_si512 (offsets + i, tanhRowOffsets (_mm512_loadu_ps (in + i)));

        for (int i = 0; i < numSamples; i += 16)
            _mm512_storeu_ps (out + i, finish (tanhSixteen (_mm512_loadu_ps (in + i), offsets + i)));
    }

    inline __m512 atanSixteen (__m512 x) noexcept
    {
        const __m512i bits = _mm512_castps_si512 (x);
        const __m512 one = _mm512_set1_ps (1.0f);
        const __m512 a = _mm512_castsi512_ps (_mm512_and_si512 (bits, broadcast (0x7fffffffu)));
        // atan |x| = pi/2 - atan (1/|x|) above 1: r = min/max with the sign flipped there.
        // Operand order as glibc's: a NaN in a comes through max and min.
        const __m512 larger = _mm512_max_ps (one, a);
        const __m512 smaller = _mm512_min_ps (one, a);
        const __mmask16 atMostOne = _mm512_cmp_ps_mask (a, one, _CMP_LE_OQ);
        const __m512i sign = _mm512_and_si512 (bits, broadcast (0x80000000u));
        const __m512 quotient = _mm512_div_ps (smaller, larger);
        const __m512i flip = _mm512_maskz_mov_epi32 (static_cast<__mmask16> (~atMostOne), broadcast (0x80000000u));
        const __m512 r = _mm512_castsi512_ps (_mm512_xor_si512 (_mm512_xor_si512 (flip, sign), _mm512_castps_si512 (quotient)));

        const __m512 r2 = _mm512_mul_ps (r, r);
        const __m512 r4 = _mm512_mul_ps (r2, r2);
        auto c = [] (std::uint32_t b) noexcept { return _mm512_castsi512_ps (broadcast (b)); };

        // Two interleaved polynomials in r^4, joined by r^2, as glibc evaluates them.
        __m512 even = _mm512_fmadd_ps (r4, c (0x3b322cc0u), c (0x3d2bc384u));
        __m512 odd = _mm512_fmadd_ps (r4, c (0xbc7f2631u), c (0xbd987629u));
        even = _mm512_fmadd_ps (r4, even, c (0x3dd96474u));
        odd = _mm512_fmadd_ps (r4, odd, c (0xbe1161f8u));
        even = _mm512_fmadd_ps (r4, even, c (0x3e4cb79fu));
        odd = _mm512_fmadd_ps (r4, odd, c (0xbeaaaa49u));
        __m512 p = _mm512_fmadd_ps (r2, even, odd);
        p = _mm512_fmadd_ps (r2, p, c (0x3f800000u));

        // Plus pi/2 with x's sign above 1.
        const __m512i halfPi = _mm512_maskz_mov_epi32 (static_cast<__mmask16> (~atMostOne), broadcast (0x3fc90fdbu));
        const __m512 offset = _mm512_castsi512_ps (_mm512_xor_si512 (halfPi, sign));
        return _mm512_fmadd_ps (r, p, offset);
    }
} // namespace

// The block versions return how many samples they shaped (a multiple of 16); the caller does
// the rest. The operations around the vector functions are the eight-lane path's: all calls
// first, then the divisions.
int shapeTapeExactAvx512 (float* samples, int numSamples, float k, float c, float g) noexcept
{
    const int end = numSamples - numSamples % 16;
    const __m512 kv = _mm512_set1_ps (k), cv = _mm512_set1_ps (c), gv = _mm512_set1_ps (g);

    for (int i = 0; i < end; i += 16)
        _mm512_storeu_ps (samples + i, atanSixteen (_mm512_mul_ps (kv, _mm512_loadu_ps (samples + i))));

    for (int i = 0; i < end; i += 16)
        _mm512_storeu_ps (samples + i, _mm512_div_ps (_mm512_mul_ps (cv, _mm512_loadu_ps (samples + i)), gv));

    return end;
}

int shapeWarmExactAvx512 (float* samples, int numSamples, float g, float t0, float denom) noexcept
{
    const int end = numSamples - numSamples % 16;
    const __m512 gv = _mm512_set1_ps (g), bias = _mm512_set1_ps (0.25f);
    const __m512 t0v = _mm512_set1_ps (t0), dv = _mm512_set1_ps (denom);

    for (int i = 0; i < end; i += 16)
        _mm512_storeu_ps (samples + i, _mm512_add_ps (_mm512_mul_ps (gv, _mm512_loadu_ps (samples + i)), bias));

    for (int start = 0; start < end; start += chunk)
    {
        const int n = end - start < chunk ? end - start : chunk;
        tanhChunk (samples + start, samples + start, n,
                   [t0v, dv] (__m512 t) noexcept { return _mm512_div_ps (_mm512_sub_ps (t, t0v), dv); });
    }

    return end;
}

// The bare functions over a multiple of 16 floats, for the tests' comparison with glibc.
void tanhExactAvx512 (const float* in, float* out, int numSamples) noexcept
{
    const int end = numSamples - numSamples % 16;

    for (int start = 0; start < end; start += chunk)
        tanhChunk (in + start, out + start, end - start < chunk ? end - start : chunk, [] (__m512 t) noexcept { return t; });
}

void atanExactAvx512 (const float* in, float* out, int numSamples) noexcept
{
    for (int i = 0; i + 16 <= numSamples; i += 16)
        _mm512_storeu_ps (out + i, atanSixteen (_mm512_loadu_ps (in + i)));
}

} // namespace dyn::shaping
