// the operating-system simulation: an idle task, a worker, two handlers and two devices trade
// packets through a priority scheduler; the counts of queued packets and holds are the check
var ID_IDLE = 0, ID_WORKER = 1, ID_HANDLER_A = 2, ID_HANDLER_B = 3, ID_DEVICE_A = 4, ID_DEVICE_B = 5;
var KIND_DEVICE = 0, KIND_WORK = 1, DATA_SIZE = 4;
var RUNNING = 0, PACKET_PENDING = 1, SUSPENDED = 2, SUSPENDED_RUNNABLE = 3, HELD = 4;
var sched = null;

function makePacket(link, id, kind)
{
    return { link: link, id: id, kind: kind, a1: 0, a2: [0, 0, 0, 0] };
}

function addTo(packet, queue)
{
    packet.link = null;

    if (queue == null)
        return packet;

    var next = queue;

    while (next.link != null)
        next = next.link;

    next.link = packet;
    return queue;
}

function addTask(id, priority, queue, fn, data)
{
    var t = { link: sched.list, id: id, priority: priority, queue: queue, fn: fn, data: data,
              state: queue == null ? SUSPENDED : SUSPENDED_RUNNABLE };
    sched.list = t;
    sched.blocks[id] = t;
    sched.current = t;
    return t;
}

function release(id)
{
    var t = sched.blocks[id];

    if (t == null)
        return t;

    t.state = t.state & 3;
    return t.priority > sched.current.priority ? t : sched.current;
}

function holdCurrent()
{
    sched.holdCount++;
    sched.current.state = sched.current.state | HELD;
    return sched.current.link;
}

function suspendCurrent()
{
    sched.current.state = sched.current.state | SUSPENDED;
    return sched.current;
}

function queuePacket(packet)
{
    var t = sched.blocks[packet.id];

    if (t == null)
        return t;

    sched.queueCount++;
    packet.link = null;
    packet.id = sched.currentId;

    if (t.queue == null)
    {
        t.queue = packet;
        t.state = t.state | PACKET_PENDING;
        return t.priority > sched.current.priority ? t : sched.current;
    }

    t.queue = addTo(packet, t.queue);
    return sched.current;
}

function idleTask(t, packet)
{
    var d = t.data;
    d.count--;

    if (d.count == 0)
        return holdCurrent();

    if ((d.v1 & 1) == 0)
    {
        d.v1 = d.v1 >> 1;
        return release(ID_DEVICE_A);
    }

    d.v1 = (d.v1 >> 1) ^ 0xD008;
    return release(ID_DEVICE_B);
}

function workerTask(t, packet)
{
    var d = t.data;

    if (packet == null)
        return suspendCurrent();

    d.v1 = d.v1 == ID_HANDLER_A ? ID_HANDLER_B : ID_HANDLER_A;
    packet.id = d.v1;
    packet.a1 = 0;

    for (var i = 0; i < DATA_SIZE; i++)
    {
        d.v2++;

        if (d.v2 > 26)
            d.v2 = 1;

        packet.a2[i] = d.v2;
    }

    return queuePacket(packet);
}

function handlerTask(t, packet)
{
    var d = t.data;

    if (packet != null)
    {
        if (packet.kind == KIND_WORK)
            d.v1 = addTo(packet, d.v1);
        else
            d.v2 = addTo(packet, d.v2);
    }

    if (d.v1 != null)
    {
        var count = d.v1.a1;
        var v = null;

        if (count < DATA_SIZE)
        {
            if (d.v2 != null)
            {
                v = d.v2;
                d.v2 = d.v2.link;
                v.a1 = d.v1.a2[count];
                d.v1.a1 = count + 1;
                return queuePacket(v);
            }
        }
        else
        {
            v = d.v1;
            d.v1 = d.v1.link;
            return queuePacket(v);
        }
    }

    return suspendCurrent();
}

function deviceTask(t, packet)
{
    var d = t.data;

    if (packet == null)
    {
        if (d.v1 == null)
            return suspendCurrent();

        var v = d.v1;
        d.v1 = null;
        return queuePacket(v);
    }

    d.v1 = packet;
    return holdCurrent();
}

function runRichards(count)
{
    sched = { queueCount: 0, holdCount: 0, blocks: [null, null, null, null, null, null], list: null, current: null, currentId: 0 };

    addTask(ID_IDLE, 0, null, idleTask, { v1: 1, count: count });
    sched.current.state = RUNNING;

    var queue = makePacket(null, ID_WORKER, KIND_WORK);
    queue = makePacket(queue, ID_WORKER, KIND_WORK);
    addTask(ID_WORKER, 1000, queue, workerTask, { v1: ID_HANDLER_A, v2: 0 });

    queue = makePacket(null, ID_DEVICE_A, KIND_DEVICE);
    queue = makePacket(queue, ID_DEVICE_A, KIND_DEVICE);
    queue = makePacket(queue, ID_DEVICE_A, KIND_DEVICE);
    addTask(ID_HANDLER_A, 2000, queue, handlerTask, { v1: null, v2: null });

    queue = makePacket(null, ID_DEVICE_B, KIND_DEVICE);
    queue = makePacket(queue, ID_DEVICE_B, KIND_DEVICE);
    queue = makePacket(queue, ID_DEVICE_B, KIND_DEVICE);
    addTask(ID_HANDLER_B, 3000, queue, handlerTask, { v1: null, v2: null });

    addTask(ID_DEVICE_A, 4000, null, deviceTask, { v1: null });
    addTask(ID_DEVICE_B, 5000, null, deviceTask, { v1: null });

    sched.current = sched.list;

    while (sched.current != null)
    {
        var t = sched.current;

        if ((t.state & HELD) != 0 || t.state == SUSPENDED)
        {
            sched.current = t.link;
        }
        else
        {
            sched.currentId = t.id;
            var packet = null;

            if (t.state == SUSPENDED_RUNNABLE)
            {
                packet = t.queue;
                t.queue = packet.link;
                t.state = t.queue == null ? RUNNING : PACKET_PENDING;
            }

            sched.current = t.fn(t, packet);
        }
    }

    return sched.queueCount * 100000 + sched.holdCount;
}

var check = 0;

for (var run = 0; run < 60; run++)
    check = (check + runRichards(1000)) % 1000003;

print(runRichards(1000), check);
