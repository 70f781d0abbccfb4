#pragma once

// How an interface is declared for the remote-call transport: once, as the list of its own methods in
// declaration order, from which the transport builds both the client stub and the server dispatch.
//
//   template <>
//   struct ozu::remoting::RemoteInterface<qel::IRemoteEventsSubscription> {
//       using Methods = ozu::remoting::MethodList<&qel::IRemoteEventsSubscription::Subscribe,
//                                                 &qel::IRemoteEventsSubscription::Unsubscribe>;
//   };
//
// Every method returns result_t. Parameters by value or const reference travel to the callee; non-const
// references travel there and back; `I*` (I an interface) passes an object, `I**` receives one, and
// `void**` receives one of the interface whose id is the method's first argument. A plain structure
// whose members travel one by one names them in WireFields:
//
//   template <>
//   struct ozu::remoting::WireFields<qel::UserInfo> {
//       static constexpr auto kFields = std::tuple{&qel::UserInfo::uid, &qel::UserInfo::name};
//   };
//
// Structures described with ozu::meta::Described fields travel through the binary serializer instead.
// Declarations are compile-time data; any thread.

namespace ozu::remoting {

template <auto... Methods>
struct MethodList {};

// Specialised once per remote interface with `using Methods = MethodList<...>;`.
template <class I>
struct RemoteInterface;

// Specialised for plain structures that travel member by member.
template <class T>
struct WireFields;

template <class... I>
struct InterfaceList {};

}  // namespace ozu::remoting
