// class NetActionResponseData:          # no constructor; may be subclassed
//     Packet, CreatedEpoch, StartedEpoch, FinishedEpoch, CancelledEpoch, StepResult, Empty
//                               # class attributes: the variant classes below
//
// class NetActionResponseData_Packet(NetActionResponseData):         (packet_id: str)
// class NetActionResponseData_CreatedEpoch(NetActionResponseData):   (epoch: Epoch)
// class NetActionResponseData_StartedEpoch(NetActionResponseData):   (epoch: Epoch)
// class NetActionResponseData_FinishedEpoch(NetActionResponseData):  (epoch: Epoch)
// class NetActionResponseData_CancelledEpoch(NetActionResponseData):
//                                                   (epoch: Epoch, destroyed_packets: [str])
// class NetActionResponseData_StepResult(NetActionResponseData):     (made_progress: bool)
// class NetActionResponseData_Empty(NetActionResponseData):          ()
//     each: a constructor taking its fields, one read-only attribute per field, __match_args__
//     with the field names; not subclassable; default repr; compares and hashes by identity.
#include "vantle_py/net/response.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vantle_py/binding/args.h"
#include "vantle_py/net/epoch.h"
#include "vantle_py/net/ids.h"

namespace vantle::py {
namespace {

// The class object of C as a new reference (a class attribute of the base class).
template <typename C>
Result<Ref, Error> class_object() {
  // Gets the variant's type object from create_type_object and borrows it as a new reference, so
  // NetActionResponseData.Packet and the others are the same classes that response_to_python
  // instantiates.
  ASSIGN_OR_RETURN(PyTypeObject * type, create_type_object<C>());
  return Ref::borrow(reinterpret_cast<PyObject*>(type));
}

// A tuple of new str: the __match_args__ of a variant class.
Result<Ref, Error> names_tuple(std::initializer_list<const char*> names) {
  // A failed PyTuple_New becomes an error through new_ref; if a later name fails to convert, the
  // partly filled tuple is released with its Ref. An empty list gives (), as Empty uses.
  ASSIGN_OR_RETURN(Ref tuple, Ref::new_ref(PyTuple_New(static_cast<Py_ssize_t>(names.size()))));
  Py_ssize_t i = 0;
  for (const char* name : names) {
    ASSIGN_OR_RETURN(Ref item, str_to_python(name));
    PyTuple_SetItem(tuple.get(), i++, item.release());  // steals the item
  }
  return tuple;
}

Result<Ref, Error> epoch_field(const vantle::Epoch& epoch) { return epoch_to_python(epoch); }

// --- constructors ------------------------------------------------------------------------------

Result<PacketResponse, Error> packet_new(const Args& args) {
  // A caller-built Packet response keeps the str exactly as given, in the string alternative of
  // packet_id; no check is made here that it is a valid id.
  ASSIGN_OR_RETURN(std::string packet_id, args.get(0, str_from_python));
  return PacketResponse{std::move(packet_id)};
}

Result<EpochResponse, Error> epoch_new(const Args& args) {
  // The argument must be an Epoch object; a copy of its engine epoch is stored.
  ASSIGN_OR_RETURN(vantle::Epoch epoch, args.get(0, copy_value<EpochClass>));
  return EpochResponse{std::move(epoch)};
}

Result<std::vector<std::string>, Error> texts_from_python(Borrowed seq) {
  // Each item of the sequence is converted with str_from_python; a non-str item gives its
  // conversion error.
  return sequence_from_python<std::string>(seq, str_from_python);
}

Result<CancelledEpochResponse, Error> cancelled_epoch_new(const Args& args) {
  ASSIGN_OR_RETURN(vantle::Epoch epoch, args.get(0, copy_value<EpochClass>));
  // Destroyed ids from a caller are stored as the string alternative, keeping their order and
  // text.
  ASSIGN_OR_RETURN(std::vector<std::string> destroyed, args.get(1, texts_from_python));
  return CancelledEpochResponse{std::move(epoch), std::move(destroyed)};
}

// A bool, or one of numpy's boolean scalars (read through __bool__). Errors: the conversion
// error naming kBoolKind.
Result<bool, Error> made_progress_from_python(Borrowed obj) {
  // Exactly True or False is taken as is; any other object, including int 1, is accepted only if
  // its type passes the numpy check below.
  if (PyBool_Check(obj.get())) return obj.get() == Py_True;
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj.get()));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = Ref::steal(PyObject_GetAttrString(type, "__name__"));
  // A type lacking __module__ or __name__ leaves an AttributeError set; it is cleared here so such
  // an object simply fails the numpy check and gets the ordinary conversion error.
  PyErr_Clear();
  // The type's module must be exactly "numpy" and its name "bool_" or "bool"; e.g. for a numpy
  // boolean scalar holding True both match and PyObject_IsTrue returns 1, giving true.
  const bool numpy_bool = module && name && PyUnicode_Check(module.get()) &&
                          PyUnicode_Check(name.get()) &&
                          PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
                          (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
                           PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
  if (!numpy_bool) return Err(conversion_error(obj, kBoolKind));
  const int truth = PyObject_IsTrue(obj.get());
  // A __bool__ that raises gives -1; the pending Python exception is fetched and returned as the
  // error.
  if (truth < 0) return Err(Error::fetch());
  return truth == 1;
}

Result<StepResultResponse, Error> step_result_new(const Args& args) {
  ASSIGN_OR_RETURN(bool made_progress, args.get(0, made_progress_from_python));
  return StepResultResponse{made_progress};
}

Result<EmptyResponse, Error> empty_new(const Args&) { return EmptyResponse{}; }

// --- attributes --------------------------------------------------------------------------------

// Every read makes a new str, as every attribute read of the module does.
Result<Ref, Error> packet_packet_id(const PacketResponse& r) {
  // An engine id is a Ulid and is written as its 26-character text; a caller's id is returned as
  // the str it gave.
  if (const auto* id = std::get_if<vantle::Ulid>(&r.packet_id)) return ulid_text_to_python(*id);
  return str_to_python(std::get<std::string>(r.packet_id));
}
Result<Ref, Error> epoch_epoch(const EpochResponse& r) { return epoch_field(r.epoch); }
Result<Ref, Error> cancelled_epoch(const CancelledEpochResponse& r) { return epoch_field(r.epoch); }
Result<Ref, Error> cancelled_destroyed_packets(const CancelledEpochResponse& r) {
  // Both alternatives give a list in the stored order, engine ids as their texts and caller ids
  // unchanged.
  if (const auto* ids = std::get_if<std::vector<vantle::Ulid>>(&r.destroyed_packets)) {
    return list_to_python(*ids, [](const vantle::Ulid& id) { return ulid_text_to_python(id); });
  }
  return list_to_python(std::get<std::vector<std::string>>(r.destroyed_packets),
                        [](const std::string& id) { return str_to_python(id); });
}
Result<Ref, Error> step_result_made_progress(const StepResultResponse& r) {
  return bool_to_python(r.made_progress);
}

// The three variant classes that hold one epoch share their description.
template <typename C>
void describe_epoch_variant(ClassBuilder<C>& c) {
  // base, constructor and getter need the template keyword because c's type depends on C; the
  // epoch attribute builds a new Epoch object on each read.
  c.template base<NetActionResponseDataClass>()
      .template constructor<&epoch_new>({"epoch"})
      .template getter<&epoch_epoch>("epoch", nullptr)
      .class_attribute("__match_args__", [] { return names_tuple({"epoch"}); });
}

// --- from the engine ---------------------------------------------------------------------------

using R = vantle::NetActionResponseData;

// One overload per alternative of the engine response; std::visit does not compile if an
// alternative has no matching overload, so each new response kind needs an overload here.
struct ToPython {
  Result<Ref, Error> operator()(R::StepResult&& r) const {
    // StepResult and Empty pass a ready value to make_object; the other kinds give
    // make_object_with a lambda that builds the value from r, captured by reference while r is
    // still in scope.
    return make_object<StepResultResponseClass>(StepResultResponse{r.made_progress});
  }
  Result<Ref, Error> operator()(R::Packet&& r) const {
    return make_object_with<PacketResponseClass>([&] { return PacketResponse{r.packet_id}; });
  }
  Result<Ref, Error> operator()(R::CreatedEpoch&& r) const {
    // The epoch is moved out of r into the new object rather than copied.
    return make_object_with<CreatedEpochResponseClass>(
        [&] { return EpochResponse{std::move(r.epoch)}; });
  }
  Result<Ref, Error> operator()(R::StartedEpoch&& r) const {
    return make_object_with<StartedEpochResponseClass>(
        [&] { return EpochResponse{std::move(r.epoch)}; });
  }
  Result<Ref, Error> operator()(R::FinishedEpoch&& r) const {
    return make_object_with<FinishedEpochResponseClass>(
        [&] { return EpochResponse{std::move(r.epoch)}; });
  }
  Result<Ref, Error> operator()(R::CancelledEpoch&& r) const {
    return make_object_with<CancelledEpochResponseClass>([&] {
      // Destroyed ids keep the engine's vector and its order, so destroyed_packets later reads
      // them as their texts.
      return CancelledEpochResponse{std::move(r.epoch), std::move(r.destroyed_packets)};
    });
  }
  Result<Ref, Error> operator()(R::Empty&&) const {
    return make_object<EmptyResponseClass>(EmptyResponse{});
  }
};

}  // namespace

Result<Ref, Error> response_to_python(vantle::NetActionResponseData&& response) {
  // Moves the stored variant into the visit, so each alternative reaches its overload as an rvalue
  // and response is left moved-from.
  return std::visit(ToPython{}, std::move(response.value));
}

void NetActionResponseDataClass::describe(ClassBuilder<NetActionResponseDataClass>& c) {
  // subclassable lets the seven variant classes name this class as their base; each class
  // attribute is filled by class_object, giving the variant's type object.
  c.doc("Response data from a successful action.")
      .subclassable()
      .class_attribute("Packet", &class_object<PacketResponseClass>)
      .class_attribute("CreatedEpoch", &class_object<CreatedEpochResponseClass>)
      .class_attribute("StartedEpoch", &class_object<StartedEpochResponseClass>)
      .class_attribute("FinishedEpoch", &class_object<FinishedEpochResponseClass>)
      .class_attribute("CancelledEpoch", &class_object<CancelledEpochResponseClass>)
      .class_attribute("StepResult", &class_object<StepResultResponseClass>)
      .class_attribute("Empty", &class_object<EmptyResponseClass>);
}

void PacketResponseClass::describe(ClassBuilder<PacketResponseClass>& c) {
  // __match_args__ lets a match statement bind packet_id positionally, e.g. case
  // NetActionResponseData.Packet(pid).
  c.base<NetActionResponseDataClass>()
      .constructor<&packet_new>({"packet_id"})
      .getter<&packet_packet_id>("packet_id", nullptr)
      .class_attribute("__match_args__", [] { return names_tuple({"packet_id"}); });
}

void CreatedEpochResponseClass::describe(ClassBuilder<CreatedEpochResponseClass>& c) {
  describe_epoch_variant(c);
}

void StartedEpochResponseClass::describe(ClassBuilder<StartedEpochResponseClass>& c) {
  describe_epoch_variant(c);
}

void FinishedEpochResponseClass::describe(ClassBuilder<FinishedEpochResponseClass>& c) {
  describe_epoch_variant(c);
}

void CancelledEpochResponseClass::describe(ClassBuilder<CancelledEpochResponseClass>& c) {
  // The argument order epoch then destroyed_packets matches __match_args__, so positional patterns
  // bind the same fields the constructor takes.
  c.base<NetActionResponseDataClass>()
      .constructor<&cancelled_epoch_new>({"epoch", "destroyed_packets"})
      .getter<&cancelled_epoch>("epoch", nullptr)
      .getter<&cancelled_destroyed_packets>("destroyed_packets", nullptr)
      .class_attribute("__match_args__", [] {
        return names_tuple({"epoch", "destroyed_packets"});
      });
}

void StepResultResponseClass::describe(ClassBuilder<StepResultResponseClass>& c) {
  // made_progress accepts only a bool or a numpy boolean scalar, and always reads back as a Python
  // bool.
  c.base<NetActionResponseDataClass>()
      .constructor<&step_result_new>({"made_progress"})
      .getter<&step_result_made_progress>("made_progress", nullptr)
      .class_attribute("__match_args__", [] { return names_tuple({"made_progress"}); });
}

void EmptyResponseClass::describe(ClassBuilder<EmptyResponseClass>& c) {
  // The empty argument list means Empty() takes no arguments, and the empty __match_args__ leaves
  // Empty() as the only positional pattern.
  c.base<NetActionResponseDataClass>().constructor<&empty_new>({}).class_attribute(
      "__match_args__", [] { return names_tuple({}); });
}

}  // namespace vantle::py
