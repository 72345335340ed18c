// Identifiers between the engine and Python.
#include "vantle_py/net/ids.h"

#include <cstdint>
#include <cstring>

#include "vantle_py/binding/convert.h"

namespace vantle::py {
namespace {

// An interned str kept for the life of the process. Errors: the interpreter's.
Result<PyObject*, Error> interned(PyObject*& cell, const char* text) {
  if (cell == nullptr) {
    cell = PyUnicode_InternFromString(text);
    if (cell == nullptr) return Err(Error::fetch());
  }
  return cell;
}

constexpr auto kUlidTextLength = static_cast<Py_ssize_t>(vantle::Ulid::kTextLength);

// The id texts made lately, one slot per address class of the str objects: the object (only
// compared, never read through: it may be gone), its id and its text. An entry counts only while
// the str at that address reads as the text, so a new str made where one of them was cannot be
// taken for it. The interpreter lock serialises every use.
struct RecentText {
  PyObject* object = nullptr;
  vantle::Ulid id;
  char text[kUlidTextLength] = {};
};
constexpr size_t kRecentTexts = 64;
RecentText g_recent_texts[kRecentTexts];

RecentText& recent_slot(const PyObject* object) {
  // Objects are 16-byte aligned: the bits above the alignment pick the slot.
  return g_recent_texts[(reinterpret_cast<uintptr_t>(object) >> 4) % kRecentTexts];
}

PyObject* g_ulid_module_name = nullptr;
PyObject* g_ulid_class_name = nullptr;
PyObject* g_from_str_name = nullptr;

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The UTF-8 text of a str, with U+FFFD in place of every lone surrogate. Errors: the
// interpreter's (memory).
Result<std::string, Error> utf8_replacing_surrogates(Borrowed text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data != nullptr) return std::string(data, static_cast<size_t>(size));
  PyErr_Clear();  // a lone surrogate: encode by hand
  Py_UCS4* chars = PyUnicode_AsUCS4Copy(text.get());
  if (chars == nullptr) return Err(Error::fetch());
  const Py_ssize_t length = PyUnicode_GetLength(text.get());
  std::string out;
  out.reserve(static_cast<size_t>(length) * 3);
  for (Py_ssize_t i = 0; i < length; ++i) {
    const char32_t c = chars[i];
    append_utf8(c >= 0xD800 && c <= 0xDFFF ? char32_t{0xFFFD} : c, out);
  }
  PyMem_Free(chars);
  return out;
}

}  // namespace

Error invalid_ulid_error(vantle::UlidParseError reason) {
  return Error::value_error(std::string("Invalid ULID: ") +
                            vantle::ulid_parse_error_reason(reason));
}

Result<vantle::Ulid, Error> parse_ulid(std::string_view text) {
  Result<vantle::Ulid, vantle::UlidParseError> id = vantle::Ulid::parse(text);
  if (id.ok()) return *id;
  return Err(invalid_ulid_error(id.error()));
}

Result<std::string, Error> id_text_from_python(Borrowed obj) {
  ASSIGN_OR_RETURN(Ref text, Ref::new_ref(PyObject_Str(obj.get())));
  return utf8_replacing_surrogates(text);
}

Result<vantle::Ulid, Error> ulid_from_python(Borrowed obj) {
  if (PyUnicode_Check(obj.get())) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj.get(), &size);
    if (data != nullptr) {
      const std::string_view text(data, static_cast<size_t>(size));
      if (std::optional<vantle::Ulid> id = recent_ulid_text(obj, text)) return *id;
      return parse_ulid(text);
    }
    PyErr_Clear();  // not encodable: read through str() like any other object
  }
  ASSIGN_OR_RETURN(std::string text, id_text_from_python(obj));
  return parse_ulid(text);
}

Result<Ref, Error> ulid_text_to_python(const vantle::Ulid& id) {
  // Written in place and made a str by the Latin-1 decoder, which finds the widest character a
  // word at a time and copies the bytes as they are (the ASCII decoder checks them one by one).
  char text[kUlidTextLength];
  id.write_text(text);
  ASSIGN_OR_RETURN(Ref made, Ref::new_ref(PyUnicode_DecodeLatin1(text, kUlidTextLength, nullptr)));
  RecentText& recent = recent_slot(made.get());
  recent.object = made.get();
  recent.id = id;
  std::memcpy(recent.text, text, sizeof text);
  return made;
}

std::optional<vantle::Ulid> recent_ulid_text(Borrowed obj, std::string_view text) noexcept {
  const RecentText& recent = recent_slot(obj.get());
  if (recent.object != obj.get() || text.size() != sizeof recent.text ||
      std::memcmp(recent.text, text.data(), sizeof recent.text) != 0) {
    return std::nullopt;
  }
  return recent.id;
}

Result<Ref, Error> ulid_to_python(const vantle::Ulid& id) {
  ASSIGN_OR_RETURN(PyObject * module_name, interned(g_ulid_module_name, "ulid"));
  ASSIGN_OR_RETURN(PyObject * class_name, interned(g_ulid_class_name, "ULID"));
  ASSIGN_OR_RETURN(PyObject * from_str_name, interned(g_from_str_name, "from_str"));
  ASSIGN_OR_RETURN(Ref module, Ref::new_ref(PyImport_Import(module_name)));
  ASSIGN_OR_RETURN(Ref cls, Ref::new_ref(PyObject_GetAttr(module.get(), class_name)));
  ASSIGN_OR_RETURN(Ref from_str, Ref::new_ref(PyObject_GetAttr(cls.get(), from_str_name)));
  ASSIGN_OR_RETURN(Ref text, ulid_text_to_python(id));
  return Ref::new_ref(PyObject_CallFunctionObjArgs(from_str.get(), text.get(), nullptr));
}

Result<Ref, Error> ulids_to_python(const std::vector<vantle::Ulid>& ids) {
  return list_to_python(ids, [](const vantle::Ulid& id) -> Result<Ref, Error> {
    Result<Ref, Error> made = ulid_to_python(id);
    release_set_aside_here();  // the bound from_str that made it, and what from_str let go of
    return made;
  });
}

}  // namespace vantle::py
