// SPDX-License-Identifier: (GPL-2.0 OR MIT)
/*
 * A loopback sound card for the kernel test whose positions are exact.
 *
 * The kernel's own loopback card (snd-aloop) moves its playback and capture
 * positions once per kernel tick (4 ms at HZ=250), while ALSA stamps each
 * status at the moment it is asked: a program that times the card by a
 * position and its timestamp believes the card up to a tick further behind
 * than it is. A real card's DMA position has no such lag. This card computes
 * both positions from ktime at the moment its pointer callback is asked, so
 * that a status's position and its timestamp agree, and what is played at
 * card time t is captured at card time t.
 *
 * One card, id "Exact": device 0 plays, device 1 captures what device 0
 * plays (silence while device 0 does not play, or plays another layout).
 * Device 0 has no capture and device 1 no playback, so that a sound server
 * takes device 0 as the card's output and leaves device 1 to the test.
 *
 * With cards=2 a second one, id "Exact1", stands for the headphones a stream
 * is moved to. Each card is a platform device of its own (snd_exact.0,
 * snd_exact.1), so that unbinding it from the driver takes that card away as
 * unplugging a USB card would, and binding it again brings it back.
 */

#include <linux/hrtimer.h>
#include <linux/ktime.h>
#include <linux/math64.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/spinlock.h>
#include <linux/version.h>
#include <sound/core.h>
#include <sound/initval.h>
#include <sound/pcm.h>

MODULE_DESCRIPTION("Loopback card with exact positions, for Orvantic's kernel test");
MODULE_LICENSE("Dual MIT/GPL");

#define EXACT_DRIVER "snd_exact"
#define EXACT_MAX_CARDS 2

static int cards = 1;
module_param(cards, int, 0444);
MODULE_PARM_DESC(cards, "How many cards (1 or 2)");

struct exact_card;

/* One direction of the card: the playback of device 0 or the capture of device 1. */
struct exact_stream {
	struct exact_card *ec;
	struct snd_pcm_substream *substream; /* NULL while closed */
	struct hrtimer timer;
	bool running;
	/* From the runtime at prepare: the layout, the buffer and period in frames. */
	snd_pcm_format_t format;
	unsigned int channels;
	unsigned int rate;
	snd_pcm_uframes_t buffer_size;
	snd_pcm_uframes_t period_size;
	/*
	 * Frames are counted from prepare on and never wrap: running, the
	 * position at time t is frames_at_start + grid(t) - grid_at_start,
	 * i.e. the frames the card has consumed (or captured) by then.
	 * Stopped, it stays where it was.
	 */
	u64 grid_at_start;
	u64 frames_at_start;
	u64 frames; /* the position at the last update */
	u64 next_period; /* the frame at which the running period ends */
};

struct exact_card {
	/* Guards both streams' state and the copy between their buffers. */
	spinlock_t lock;
	/*
	 * Both streams count frames on one grid, (t - epoch) * rate rounded
	 * down: at one rate their frames begin and end together, so that the
	 * playback frame that lands in a capture frame is the same one for
	 * the whole run, whenever each stream started.
	 */
	ktime_t epoch;
	struct exact_stream play;
	struct exact_stream capture;
	/*
	 * While both run with one layout, capture frame k holds playback frame
	 * k + offset: the one the card consumed while it captured frame k. Set
	 * when the later of the two starts (mapped), and forgotten when either
	 * stops: by then every frame it played has been captured.
	 */
	s64 offset;
	bool mapped;
	/* Playback frames before this one were not played in the current run. */
	u64 play_first;
	/* The capture frames before this one have been written. */
	u64 capture_filled;
};

static struct platform_device *exact_devices[EXACT_MAX_CARDS];

static u64 exact_grid(const struct exact_card *ec, ktime_t t, unsigned int rate)
{
	s64 ns = ktime_to_ns(ktime_sub(t, ec->epoch));

	return ns > 0 ? mul_u64_u32_div(ns, rate, NSEC_PER_SEC) : 0;
}

static u64 exact_frames_at(const struct exact_stream *s, ktime_t now)
{
	if (!s->running)
		return s->frames;
	return s->frames_at_start + exact_grid(s->ec, now, s->rate) -
	       s->grid_at_start;
}

/* When the running stream has reached the given frame (just after, so it has). */
static ktime_t exact_time_of(const struct exact_stream *s, u64 frame)
{
	u64 grid = s->grid_at_start + frame - s->frames_at_start;

	return ktime_add_ns(s->ec->epoch,
			    mul_u64_u32_div(grid, NSEC_PER_SEC, s->rate) + 1);
}

static u32 exact_ring(u64 frame, snd_pcm_uframes_t size)
{
	u32 at;

	div_u64_rem(frame, size, &at);
	return at;
}

/* Silence into capture frames [from, to). */
static void exact_silence(struct exact_card *ec, u64 from, u64 to)
{
	struct snd_pcm_runtime *rt = ec->capture.substream->runtime;

	while (from < to) {
		u32 at = exact_ring(from, rt->buffer_size);
		u64 n = min_t(u64, to - from, rt->buffer_size - at);

		snd_pcm_format_set_silence(rt->format,
					   rt->dma_area + frames_to_bytes(rt, at),
					   n * rt->channels);
		from += n;
	}
}

/* Playback frames [from + offset, to + offset) into capture frames [from, to). */
static void exact_copy(struct exact_card *ec, u64 from, u64 to)
{
	struct snd_pcm_runtime *c = ec->capture.substream->runtime;
	struct snd_pcm_runtime *p = ec->play.substream->runtime;

	while (from < to) {
		u32 dst = exact_ring(from, c->buffer_size);
		u32 src = exact_ring(from + ec->offset, p->buffer_size);
		u64 n = min_t(u64, to - from, c->buffer_size - dst);

		n = min_t(u64, n, p->buffer_size - src);
		memcpy(c->dma_area + frames_to_bytes(c, dst),
		       p->dma_area + frames_to_bytes(p, src),
		       frames_to_bytes(c, n));
		from += n;
	}
}

/*
 * Brings the card up to now: both positions, and the capture buffer filled up
 * to the capture position, with what the playback played then. Every frame
 * the playback has consumed is copied here before its pointer callback gives
 * the new position out, so no application has written over it yet.
 */
static void exact_update(struct exact_card *ec, ktime_t now)
{
	struct exact_stream *p = &ec->play, *c = &ec->capture;
	u64 from, to;
	s64 first, last;

	p->frames = exact_frames_at(p, now);
	if (!c->running)
		return;
	c->frames = exact_frames_at(c, now);
	from = ec->capture_filled;
	to = c->frames;
	/* A capture that nobody asked about for a whole buffer keeps its last one. */
	if (to - from > c->buffer_size)
		from = to - c->buffer_size;
	ec->capture_filled = to;
	if (!ec->mapped || p->format != c->format || p->rate != c->rate ||
	    p->channels != c->channels) {
		exact_silence(ec, from, to);
		return;
	}
	/*
	 * The capture frames whose playback frames were played in this run
	 * and are still in its buffer; silence around them.
	 */
	first = max_t(s64, (s64)ec->play_first,
		      (s64)p->frames - (s64)p->buffer_size) - ec->offset;
	last = (s64)p->frames - ec->offset;
	first = clamp_t(s64, first, from, to);
	last = clamp_t(s64, last, first, to);
	exact_silence(ec, from, first);
	exact_copy(ec, first, last);
	exact_silence(ec, last, to);
}

static struct exact_stream *exact_stream_of(struct snd_pcm_substream *substream)
{
	struct exact_card *ec = snd_pcm_substream_chip(substream);

	return substream->stream == SNDRV_PCM_STREAM_PLAYBACK ? &ec->play :
								 &ec->capture;
}

/*
 * Each period's end wakes the stream's timer, for snd_pcm_period_elapsed.
 * The positions do not depend on it: a timer that comes late only delays the
 * wake-up, never moves a frame.
 */
static enum hrtimer_restart exact_timer(struct hrtimer *timer)
{
	struct exact_stream *s = container_of(timer, struct exact_stream, timer);
	struct exact_card *ec = s->ec;
	struct snd_pcm_substream *substream;
	unsigned long flags;
	bool elapsed;

	spin_lock_irqsave(&ec->lock, flags);
	if (!s->running) {
		spin_unlock_irqrestore(&ec->lock, flags);
		return HRTIMER_NORESTART;
	}
	exact_update(ec, ktime_get());
	elapsed = s->frames >= s->next_period;
	if (elapsed)
		s->next_period = s->frames - exact_ring(s->frames, s->period_size) +
				 s->period_size;
	hrtimer_set_expires(timer, exact_time_of(s, s->next_period));
	substream = s->substream;
	spin_unlock_irqrestore(&ec->lock, flags);
	/* Outside the card's lock: it calls the pointer callback, which takes it. */
	if (elapsed)
		snd_pcm_period_elapsed(substream);
	return HRTIMER_RESTART;
}

static const struct snd_pcm_hardware exact_hardware = {
	.info = SNDRV_PCM_INFO_MMAP | SNDRV_PCM_INFO_MMAP_VALID |
		SNDRV_PCM_INFO_INTERLEAVED | SNDRV_PCM_INFO_BLOCK_TRANSFER,
	/* What the sound servers ask of a card; copied as bytes, silent at 0. */
	.formats = SNDRV_PCM_FMTBIT_S16_LE | SNDRV_PCM_FMTBIT_S32_LE |
		   SNDRV_PCM_FMTBIT_FLOAT_LE,
	.rates = SNDRV_PCM_RATE_44100 | SNDRV_PCM_RATE_48000,
	.rate_min = 44100,
	.rate_max = 48000,
	.channels_min = 1,
	.channels_max = 2,
	/* PulseAudio's timer-based scheduling asks for two seconds. */
	.buffer_bytes_max = 2 * 1024 * 1024,
	.period_bytes_min = 64,
	.period_bytes_max = 1024 * 1024,
	.periods_min = 2,
	.periods_max = 1024,
};

static int exact_open(struct snd_pcm_substream *substream)
{
	struct exact_card *ec = snd_pcm_substream_chip(substream);
	struct exact_stream *s = exact_stream_of(substream);
	struct snd_pcm_runtime *rt = substream->runtime;
	unsigned long flags;
	int err = 0;

	rt->hw = exact_hardware;
	err = snd_pcm_hw_constraint_integer(rt, SNDRV_PCM_HW_PARAM_PERIODS);
	if (err < 0)
		return err;
	spin_lock_irqsave(&ec->lock, flags);
	if (s->substream) {
		err = -EBUSY;
	} else {
		s->substream = substream;
		s->running = false;
	}
	spin_unlock_irqrestore(&ec->lock, flags);
	if (err)
		return err;
	/*
	 * The capture is offered only in the layout the playback has, since
	 * it copies the playback's bytes; hence a capture opened before the
	 * playback is set up takes any, and reads silence while they differ.
	 */
	if (s == &ec->capture && ec->play.substream && ec->play.rate) {
		err = snd_pcm_hw_constraint_mask64(rt, SNDRV_PCM_HW_PARAM_FORMAT,
						   pcm_format_to_bits(ec->play.format));
		if (!err)
			err = snd_pcm_hw_constraint_single(rt, SNDRV_PCM_HW_PARAM_RATE,
							   ec->play.rate);
		if (!err)
			err = snd_pcm_hw_constraint_single(rt, SNDRV_PCM_HW_PARAM_CHANNELS,
							   ec->play.channels);
		if (err < 0) {
			spin_lock_irqsave(&ec->lock, flags);
			s->substream = NULL;
			spin_unlock_irqrestore(&ec->lock, flags);
		}
	}
	return err < 0 ? err : 0;
}

static int exact_close(struct snd_pcm_substream *substream)
{
	struct exact_card *ec = snd_pcm_substream_chip(substream);
	struct exact_stream *s = exact_stream_of(substream);
	unsigned long flags;

	hrtimer_cancel(&s->timer);
	spin_lock_irqsave(&ec->lock, flags);
	s->running = false;
	ec->mapped = false;
	s->substream = NULL;
	s->rate = 0;
	spin_unlock_irqrestore(&ec->lock, flags);
	return 0;
}

static int exact_prepare(struct snd_pcm_substream *substream)
{
	struct exact_card *ec = snd_pcm_substream_chip(substream);
	struct exact_stream *s = exact_stream_of(substream);
	struct snd_pcm_runtime *rt = substream->runtime;
	unsigned long flags;

	/* The core has stopped the stream and waited for its timer (sync_stop). */
	spin_lock_irqsave(&ec->lock, flags);
	exact_update(ec, ktime_get());
	s->running = false;
	s->format = rt->format;
	s->channels = rt->channels;
	s->rate = rt->rate;
	s->buffer_size = rt->buffer_size;
	s->period_size = rt->period_size;
	s->frames = 0;
	ec->mapped = false;
	if (s == &ec->capture)
		ec->capture_filled = 0;
	spin_unlock_irqrestore(&ec->lock, flags);
	return 0;
}

static int exact_trigger(struct snd_pcm_substream *substream, int cmd)
{
	struct exact_card *ec = snd_pcm_substream_chip(substream);
	struct exact_stream *s = exact_stream_of(substream);
	ktime_t now;

	/* Called under the stream's lock, with interrupts off. */
	switch (cmd) {
	case SNDRV_PCM_TRIGGER_START:
		spin_lock(&ec->lock);
		now = ktime_get();
		exact_update(ec, now);
		s->grid_at_start = exact_grid(ec, now, s->rate);
		s->frames_at_start = s->frames;
		s->running = true;
		if (s == &ec->play)
			ec->play_first = s->frames;
		else
			ec->capture_filled = s->frames;
		/*
		 * Both positions at one instant, on one grid: the frame each
		 * stream has under way then, and every one after, share their
		 * time on the card.
		 */
		if (ec->play.running && ec->capture.running) {
			ec->offset = (s64)ec->play.frames - (s64)ec->capture.frames;
			ec->mapped = true;
		}
		s->next_period = s->frames - exact_ring(s->frames, s->period_size) +
				 s->period_size;
		hrtimer_start(&s->timer, exact_time_of(s, s->next_period),
			      HRTIMER_MODE_ABS);
		spin_unlock(&ec->lock);
		return 0;
	case SNDRV_PCM_TRIGGER_STOP:
		spin_lock(&ec->lock);
		/*
		 * What it played up to now is captured before it stops; after
		 * that the capture needs nothing of the playback's buffer,
		 * which may be freed or given another layout.
		 */
		exact_update(ec, ktime_get());
		s->running = false;
		ec->mapped = false;
		spin_unlock(&ec->lock);
		/*
		 * Not hrtimer_cancel: the timer's callback may be in
		 * snd_pcm_period_elapsed, waiting for the stream's lock held
		 * here. It sees the stream stopped and ends; sync_stop waits
		 * for that.
		 */
		hrtimer_try_to_cancel(&s->timer);
		return 0;
	}
	return -EINVAL;
}

static int exact_sync_stop(struct snd_pcm_substream *substream)
{
	hrtimer_cancel(&exact_stream_of(substream)->timer);
	return 0;
}

static snd_pcm_uframes_t exact_pointer(struct snd_pcm_substream *substream)
{
	struct exact_card *ec = snd_pcm_substream_chip(substream);
	struct exact_stream *s = exact_stream_of(substream);
	snd_pcm_uframes_t at;

	/* Called under the stream's lock, with interrupts off. */
	spin_lock(&ec->lock);
	exact_update(ec, ktime_get());
	at = exact_ring(s->frames, substream->runtime->buffer_size);
	spin_unlock(&ec->lock);
	return at;
}

static const struct snd_pcm_ops exact_ops = {
	.open = exact_open,
	.close = exact_close,
	.prepare = exact_prepare,
	.trigger = exact_trigger,
	.sync_stop = exact_sync_stop,
	.pointer = exact_pointer,
};

static int exact_new_pcm(struct snd_card *card, struct exact_card *ec,
			 int device, int stream, const char *name)
{
	struct snd_pcm *pcm;
	int err;

	err = snd_pcm_new(card, name, device,
			  stream == SNDRV_PCM_STREAM_PLAYBACK,
			  stream == SNDRV_PCM_STREAM_CAPTURE, &pcm);
	if (err < 0)
		return err;
	pcm->private_data = ec;
	strscpy(pcm->name, name, sizeof(pcm->name));
	snd_pcm_set_ops(pcm, stream, &exact_ops);
	/* Memory of the kernel's own: nothing here does DMA. */
	snd_pcm_set_managed_buffer_all(pcm, SNDRV_DMA_TYPE_VMALLOC, NULL, 0, 0);
	return 0;
}

static void exact_init_stream(struct exact_card *ec, struct exact_stream *s)
{
	s->ec = ec;
	hrtimer_init(&s->timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	s->timer.function = exact_timer;
}

static int exact_probe(struct platform_device *pdev)
{
	struct snd_card *card;
	struct exact_card *ec;
	char id[16];
	int err;

	if (pdev->id > 0)
		snprintf(id, sizeof(id), "Exact%d", pdev->id);
	else
		strscpy(id, "Exact", sizeof(id));
	err = snd_card_new(&pdev->dev, SNDRV_DEFAULT_IDX1, id, THIS_MODULE,
			   sizeof(*ec), &card);
	if (err < 0)
		return err;
	ec = card->private_data;
	spin_lock_init(&ec->lock);
	ec->epoch = ktime_get();
	exact_init_stream(ec, &ec->play);
	exact_init_stream(ec, &ec->capture);
	strscpy(card->driver, "Exact", sizeof(card->driver));
	strscpy(card->shortname, id, sizeof(card->shortname));
	strscpy(card->longname, "Loopback card with exact positions",
		sizeof(card->longname));
	err = exact_new_pcm(card, ec, 0, SNDRV_PCM_STREAM_PLAYBACK,
			    "Exact playback");
	if (err >= 0)
		err = exact_new_pcm(card, ec, 1, SNDRV_PCM_STREAM_CAPTURE,
				    "Exact capture");
	if (err >= 0)
		err = snd_card_register(card);
	if (err < 0) {
		snd_card_free(card);
		return err;
	}
	platform_set_drvdata(pdev, card);
	return 0;
}

/*
 * The card goes as a USB card goes when it is unplugged: at once, its
 * streams failing from then on, and freed once the last program has closed
 * it (snd_card_free would wait for that, and an unbind with it).
 */
static void exact_remove_card(struct platform_device *pdev)
{
	snd_card_free_when_closed(platform_get_drvdata(pdev));
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 11, 0)
static void exact_remove(struct platform_device *pdev)
{
	exact_remove_card(pdev);
}
#else
static int exact_remove(struct platform_device *pdev)
{
	exact_remove_card(pdev);
	return 0;
}
#endif

static struct platform_driver exact_driver = {
	.probe = exact_probe,
	.remove = exact_remove,
	.driver = { .name = EXACT_DRIVER },
};

static void exact_unregister(void)
{
	int i;

	for (i = 0; i < EXACT_MAX_CARDS; i++) {
		if (exact_devices[i])
			platform_device_unregister(exact_devices[i]);
		exact_devices[i] = NULL;
	}
	platform_driver_unregister(&exact_driver);
}

static int __init exact_init(void)
{
	struct platform_device *device;
	int err, i;

	if (cards < 1 || cards > EXACT_MAX_CARDS)
		return -EINVAL;
	err = platform_driver_register(&exact_driver);
	if (err < 0)
		return err;
	for (i = 0; i < cards; i++) {
		device = platform_device_register_simple(EXACT_DRIVER, i, NULL, 0);
		if (IS_ERR(device)) {
			exact_unregister();
			return PTR_ERR(device);
		}
		exact_devices[i] = device;
	}
	return 0;
}

static void __exit exact_exit(void)
{
	exact_unregister();
}

module_init(exact_init);
module_exit(exact_exit);
