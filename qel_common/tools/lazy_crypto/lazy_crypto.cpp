// The functions of libcrypto that the programs and the platform call, defined here under their own
// names and bound to the library on the first call of any of them: a process that never takes a
// digest or reads a certificate (the control tool's one-shot command, the service at rest) neither
// maps nor relocates the library. The library is opened by its soname, as the dynamic loader would
// have found it. A function that cannot be bound (the library is missing) returns its failure value:
// a null pointer, 0 or nothing.
//
// Adding a function is one row of QEL_LAZY_CRYPTO_FUNCTIONS: its name, its parameters and its arguments; the
// compiler checks the row against OpenSSL's own declaration.

#include <dlfcn.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/macros.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#define QEL_LAZY_CRYPTO_FUNCTIONS(X)                                                              \
    X(ASN1_TIME_to_tm, (const ASN1_TIME* s, struct tm* tm), (s, tm))                              \
    X(BIO_ctrl, (BIO * b, int cmd, long larg, void* parg), (b, cmd, larg, parg))                  \
    X(BIO_free, (BIO * b), (b))                                                                   \
    X(BIO_new, (const BIO_METHOD* type), (type))                                                  \
    X(BIO_new_mem_buf, (const void* buf, int len), (buf, len))                                    \
    X(BIO_s_mem, (), ())                                                                          \
    X(EVP_Digest,                                                                                 \
      (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, \
       ENGINE* impl),                                                                             \
      (data, count, md, size, type, impl))                                                        \
    X(EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s), (ctx, md, s))   \
    X(EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl)) \
    X(EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t count), (ctx, d, count))         \
    X(EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))                                                 \
    X(EVP_MD_CTX_new, (), ())                                                                     \
    X(EVP_md5, (), ())                                                                            \
    X(EVP_sha256, (), ())                                                                         \
    X(PEM_read_bio_X509, (BIO * b, X509 * *x, pem_password_cb * cb, void* u), (b, x, cb, u))      \
    X(X509_NAME_print_ex, (BIO * out, const X509_NAME* name, int indent, unsigned long flags),    \
      (out, name, indent, flags))                                                                 \
    X(X509_free, (X509 * x), (x))                                                                 \
    X(X509_get0_notAfter, (const X509* x), (x))                                                   \
    X(X509_get0_notBefore, (const X509* x), (x))                                                  \
    X(X509_get0_serialNumber, (const X509* x), (x))                                               \
    X(X509_get_issuer_name, (const X509* x), (x))                                                 \
    X(X509_get_subject_name, (const X509* x), (x))                                                \
    X(d2i_X509, (X509 * *x, const unsigned char** in, long length), (x, in, length))              \
    X(i2d_X509, (const X509* x, unsigned char** out), (x, out))

namespace {

constexpr char kLibrary[] = "libcrypto.so." OPENSSL_MSTR(OPENSSL_VERSION_MAJOR);

template <class F>
struct ResultOf;
template <class R, class... A>
struct ResultOf<R (*)(A...)> {
    using type = R;
};

struct Functions {
#define QEL_FIELD(name, parameters, arguments) decltype(&::name) name = nullptr;
    QEL_LAZY_CRYPTO_FUNCTIONS(QEL_FIELD)
#undef QEL_FIELD
};

// Bound once, by the first caller; the library stays loaded for the life of the process.
const Functions& Bound() {
    static const Functions functions = [] {
        Functions bound;
        void* const library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (library == nullptr) {
            return bound;
        }
#define QEL_BIND(name, parameters, arguments) \
    bound.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));
        QEL_LAZY_CRYPTO_FUNCTIONS(QEL_BIND)
#undef QEL_BIND
        return bound;
    }();
    return functions;
}

}  // namespace

#define QEL_FORWARD(name, parameters, arguments)                    \
    extern "C" ResultOf<decltype(&::name)>::type name parameters {  \
        using Result = ResultOf<decltype(&::name)>::type;           \
        const auto function = Bound().name;                         \
        return function != nullptr ? function arguments : Result(); \
    }
QEL_LAZY_CRYPTO_FUNCTIONS(QEL_FORWARD)
#undef QEL_FORWARD
