#include "util/CodePage.h"
#include "util/Md5.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryFile>

#include <iconv.h>

namespace {

TEST(Md5, Rfc1321Vectors) {
  const struct {
    const char* input;
    const char* digest;
  } vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors)
    EXPECT_EQ(MD5DigestToHex(MD5Buffer(v.input, qsizetype(strlen(v.input)))), QString::fromLatin1(v.digest)) << v.input;
}

TEST(Md5, StringIsHashedAsUtf16LittleEndian) {
  // "ab" as UTF-16LE is the bytes 61 00 62 00.
  const char bytes[] = {'a', 0, 'b', 0};
  EXPECT_EQ(MD5String(QStringLiteral("ab")), MD5Buffer(bytes, 4));
  EXPECT_NE(MD5String(QStringLiteral("ab")), MD5Buffer("ab", 2));
}

TEST(Md5, FileDigestKeepsPositionAndFileMD5IsUpperCase) {
  QByteArray data(10000, 'x');  // more than two 4096-byte blocks
  data[5000] = 'y';
  QBuffer buf(&data);
  ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
  buf.seek(123);
  EXPECT_EQ(MD5File(buf), MD5Buffer(data.constData(), data.size()));
  EXPECT_EQ(buf.pos(), 123);

  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  f.write("abc");
  f.flush();
  EXPECT_EQ(FileMD5(f.fileName()), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_EQ(FileMD5(QStringLiteral("/nonexistent/file")), QString());
}

QString IconvDecode(const char* code, const QByteArray& in) {
  iconv_t cd = iconv_open("UTF-16LE", code);
  QByteArray out(in.size() * 4 + 4, 0);
  char* inp = const_cast<char*>(in.constData());
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == size_t(-1)) return QStringLiteral("<error>");
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData()), (out.size() - outLeft) / 2);
}

TEST(CodePage, AgreesWithIconvOnEveryAssignedByte) {
  for (int b = 0; b < 256; ++b) {
    const QByteArray one(1, char(b));
    const QString ref1251 = IconvDecode("CP1251", one);
    if (ref1251 != QStringLiteral("<error>")) {
      EXPECT_EQ(FromCp1251(one), ref1251) << "cp1251 byte " << b;
    }
    EXPECT_EQ(FromCp866(one), IconvDecode("CP866", one)) << "cp866 byte " << b;
  }
}

TEST(CodePage, RoundTripAndUnrepresentable) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(char(b));
  EXPECT_EQ(ToCp1251(FromCp1251(all)), all);
  EXPECT_EQ(ToCp866(FromCp866(all)), all);
  const QString text = QStringLiteral("Отчет № 0503127 — «Ёлка»");
  EXPECT_EQ(FromCp1251(ToCp1251(text)), text);
  EXPECT_EQ(ToCp1251(QStringLiteral("a\u4E2Db")), QByteArray("a?b"));
  EXPECT_EQ(ToCp866(QStringLiteral("—")), QByteArray("?"));
}

}  // namespace
